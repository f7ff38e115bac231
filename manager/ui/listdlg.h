// The Qt form of the mailing-list dialog "Mailing List" over its core
// model, and the ListDialogPort that runs it modally with non-native file
// and folder choosers. The account manager and the control panel link it.
#pragma once
#include <QDialog>

#include <memory>

#include "common/listdialog/listdialog.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressDialog;
class QPushButton;

// The account manager's form edits the list name; the control panel's
// shows the name of the list it opened as a label.
enum class ListDialogForm { Manager, Panel };

class CMListDlg : public QDialog {
public:
    explicit CMListDlg(ListDialog& model, QWidget* parent = nullptr, ListDialogForm form = ListDialogForm::Manager);
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Controls to model and back.
    void Push();
    void Pull();
    void PullMembers();
    void UpdateEnables();
    // A handler of the model between a push and a pull.
    template <typename Handler>
    void Act(Handler handler);

    ListDialog& model_;
    QLineEdit* name_;
    QLineEdit* password_;
    QCheckBox* noFrom_;
    QCheckBox* replyTo_;
    QCheckBox* extendHeader_;
    QLineEdit* counter_;
    QLineEdit* subjectTag_;
    QCheckBox* save_;
    QLabel* folderLabel_;
    QLineEdit* folder_;
    QPushButton* view_;
    QLineEdit* addIn_;
    QButtonGroup* bounce_;
    QLineEdit* bouncesTo_;
    QCheckBox* moderateJoin_;
    QCheckBox* moderateLeave_;
    QLineEdit* moderator_;
    QButtonGroup* whoCanPost_;
    QCheckBox* noReply_;
    QListWidget* members_;
    QLineEdit* newMember_;
    QButtonGroup* delivery_;
    QLineEdit* division_;
    QPushButton* cancel_;
};

class QtListDialogPort : public ListDialogPort {
public:
    explicit QtListDialogPort(QWidget* parent = nullptr);
    ~QtListDialogPort() override;
    void SetParent(QWidget* parent) { parent_ = parent; }

    bool Run(ListDialog& dialog) override;
    std::optional<std::string> ChooseFile(const ListFileRequest& request) override;
    std::optional<std::string> ChooseFolder() override;
    void OpenProgress(const std::string& text, uint64_t range) override;
    void SetProgressPos(uint64_t pos) override;
    void CloseProgress() override;

protected:
    // The dialog's owner: the modal window on top, else the parent.
    QWidget* Owner() const;

private:
    QWidget* parent_;
    std::unique_ptr<QProgressDialog> progress_;
    int shift_ = 0;
};
