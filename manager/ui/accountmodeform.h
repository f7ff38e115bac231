// The Qt form of the set-up dialog "Select user manager." and the
// AccountModeDialog that runs it modally; the account manager and the
// control panel both link it.
#pragma once
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "common/accountmode/accountmode.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class GroupCombo;

using GroupFiller = std::function<std::vector<std::string>(const std::string& pdc)>;
using AccountModeCheck = std::function<bool(const AccountModeValues&)>;

class CSelectUserManagerDlg : public QDialog {
public:
    CSelectUserManagerDlg(const AccountModeValues& values, GroupFiller fillGroups, AccountModeCheck check,
                          QWidget* parent = nullptr);

    // The values as the controls hold them now.
    AccountModeValues Values() const;

    void accept() override;

private:
    void FillGroupList();
    void SelectGroupText(const QString& text);
    void OnWindowsAccount();

    GroupFiller fillGroups_;
    AccountModeCheck check_;
    QRadioButton* windowsAccount_;
    QRadioButton* zovAccount_;
    QLineEdit* pdc_;
    QPushButton* view_;
    GroupCombo* group_;
    QComboBox* exportForm_;
};

// Runs CSelectUserManagerDlg over `parent` (null: no owner).
class QtAccountModeDialog : public AccountModeDialog {
public:
    explicit QtAccountModeDialog(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }
    // A caption other than the account manager's ("" keeps it).
    void SetTitle(const QString& title) { title_ = title; }
    bool Run(AccountModeValues& values, const GroupFiller& fillGroups, const AccountModeCheck& check) override;

private:
    QWidget* parent_;
    QString title_;
};
