// The domain dialog "Domain": the name and the account limit can be
// edited; the mailbox choice, the addresses and the folder are shown only.
#pragma once
#include <QDialog>

#include "manager/core/managerui.h"

class QLineEdit;
class QRadioButton;

class CDomainDlg : public QDialog {
public:
    CDomainDlg(const DomainDialogValues& values, DialogCheck<DomainDialogValues> check, QWidget* parent = nullptr);
    DomainDialogValues Values() const;
    void accept() override;

private:
    DomainDialogValues shown_;
    DialogCheck<DomainDialogValues> check_;
    QLineEdit* name_;
    QLineEdit* limit_;
    QRadioButton* common_;
    QRadioButton* separate_;
    QLineEdit* smtp_;
    QLineEdit* pop3_;
    QLineEdit* imap4_;
    QLineEdit* folder_;
};
