// The control panel's list dialog run modally (see mailinglistdlg.h).
#include "control/ui/mailinglistdlg.h"

bool MailingListDialogPort::Run(ListDialog& dialog)
{
    CMailingListDlg dlg(dialog, Owner());
    return dlg.exec() == QDialog::Accepted;
}
