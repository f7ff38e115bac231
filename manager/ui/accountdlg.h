// The account dialog "Account": name, password, full name, home directory,
// domain, box limit, the per-user switches and the shared folder.
#pragma once
#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "manager/core/managerui.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

using FolderBrowser = std::function<std::optional<std::string>()>;

class CAccountDlg : public QDialog {
public:
    CAccountDlg(const AccountDialogValues& values, DialogCheck<AccountDialogValues> check, FolderBrowser browse,
                QWidget* parent = nullptr);
    AccountDialogValues Values() const;
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BrowseSharedFolder();
    void CheckAccountName();

    DialogCheck<AccountDialogValues> check_;
    FolderBrowser browse_;
    QLineEdit* account_;
    QLineEdit* password_;
    QLineEdit* fullName_;
    QLineEdit* homeDir_;
    QLineEdit* domain_;
    QLineEdit* boxLimit_;
    QCheckBox* authFile_;
    QCheckBox* pop3Off_;
    QCheckBox* imap4Off_;
    QLineEdit* shared_;
    QCheckBox* writable_;
    QPushButton* view_;
    QPushButton* cancel_;
};
