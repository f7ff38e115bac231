// "Mailing List" of the control panel: the account manager's form over
// the same model, with the name of the opened list shown as a label, and
// the port that runs it for the Lists page.
#pragma once
#include "manager/ui/listdlg.h"

class CMailingListDlg : public CMListDlg {
public:
    explicit CMailingListDlg(ListDialog& model, QWidget* parent = nullptr)
        : CMListDlg(model, parent, ListDialogForm::Panel)
    {
    }
};

// The file and folder choosers and the progress of the manager's port;
// the dialog the panel's.
class MailingListDialogPort : public QtListDialogPort {
public:
    using QtListDialogPort::QtListDialogPort;
    bool Run(ListDialog& dialog) override;
};
