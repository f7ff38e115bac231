// The mail-control dialog "Mail Control(NQT.CTL)" and its port for the
// core: the control file's settings of one account, the enable table
// applied after each click, the text-file buttons and "Select".
#pragma once
#include <QDialog>

#include "manager/core/usercontroldialog.h"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CUserControlDlg : public QDialog {
public:
    CUserControlDlg(const UserControlDialogValues& values, DialogCheck<UserControlDialogValues> check,
                    UserControlActions actions, QWidget* parent = nullptr);
    UserControlDialogValues Values() const;
    void accept() override;

private:
    void ApplyEnables();
    void Select();

    UserControlDialogValues initial_;
    DialogCheck<UserControlDialogValues> check_;
    UserControlActions actions_;
    QCheckBox* enable_;
    QRadioButton* forward_;
    QRadioButton* reply_;
    QLabel* forwardToLabel_;
    QLineEdit* forwardTo_;
    QGroupBox* nonForward_;
    QRadioButton* from_[4];
    QLineEdit* sendTo_;
    QCheckBox* dataDiscard_;
    QCheckBox* sizeLimit_;
    QLineEdit* dataSize_;
    QLabel* byte_;
    QLabel* replyLabels_[3];
    QLineEdit* subject_;
    QLineEdit* replyFrom_;
    QLineEdit* replyTo_;
    QCheckBox* echoMessage_;
    QCheckBox* deleteHeader_;
    QCheckBox* recordReplies_;
    QCheckBox* copyReplies_;
    QCheckBox* keepCopy_;
    QLabel* addInLabel_;
    QLineEdit* addIn_;
    QPushButton* select_;
    QPushButton* editBody_;
    QPushButton* editNoReply_;
    QPushButton* viewReplied_;
};

// The port over the Qt dialog, owned by the window it opens over.
class QtUserControlDialog : public UserControlDialogPort {
public:
    void SetParent(QWidget* parent) { parent_ = parent; }
    bool Run(UserControlDialogValues& values, const DialogCheck<UserControlDialogValues>& check,
             const UserControlActions& actions) override;

private:
    QWidget* parent_ = nullptr;
};
