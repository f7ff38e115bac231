// "Mail Control(NQT.CTL)": the core decides which controls take input
// (UpdateControls) and checks the values on OK; the dialog only shows them.
#include "manager/ui/usercontroldlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "manager/core/usercontrol.h"

namespace {

// The edits of the template hold 256 bytes with the terminator.
constexpr int kEditChars = 255;

// The limit is set after the text, and QLineEdit then cuts text that is too long: a stored value
// of 300 characters shows, and is returned by Values(), as its first 255.
QLineEdit* Edit(QWidget* parent, const char* name, const std::string& text)
{
    auto* e = new QLineEdit(QString::fromStdString(text), parent);
    e->setObjectName(name);
    e->setMaxLength(kEditChars);
    return e;
}

// The state is set before the constructor connects any toggled signal, so filling in the boxes
// doesn't run ApplyEnables while other controls are still missing. The object name is how the
// tests find the control.
QCheckBox* Check(QWidget* parent, const char* name, const char* text, bool on)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    c->setChecked(on);
    return c;
}

// Takes no state, because which button is on depends on its siblings; the constructor checks one
// of each set once the set is complete.
QRadioButton* Radio(QWidget* parent, const char* name, const char* text)
{
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}

// Buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit could then
// press "Select" or an editor button. Turning it off leaves Enter to the button box.
QPushButton* Button(QWidget* parent, const char* name, const char* text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// Calling an empty std::function throws std::bad_function_call, so an action that was not supplied
// makes its button do nothing.
void Call(const std::function<void()>& f)
{
    if (f) {
        f();
    }
}

} // namespace

// Builds every control from `values`, then connects the signals, then lays out, then applies the
// enables. The control pointers have no initial value, so neither Values() nor ApplyEnables() may
// run before all of them are assigned; keep new controls above the connect calls.
CUserControlDlg::CUserControlDlg(const UserControlDialogValues& values, DialogCheck<UserControlDialogValues> check,
                                 UserControlActions actions, QWidget* parent)
    : QDialog(parent), initial_(values), check_(std::move(check)), actions_(std::move(actions))
{
    setWindowTitle(kUserControlCaption);
    const ControlFileSettings& s = values.settings;

    auto* account = new QLabel(QString::fromStdString(values.account), this);
    account->setObjectName("account");
    enable_ = Check(this, "enable", "Enable", values.enable);
    forward_ = Radio(this, "autoForward", "Auto forward");
    reply_ = Radio(this, "autoReply", "Auto Relpy");
    // These two share the dialog as parent and get an explicit exclusive group. The four report
    // buttons need none: they are children of nonForward_, and Qt makes radio buttons with the
    // same parent exclusive among themselves.
    auto* modes = new QButtonGroup(this);
    modes->addButton(forward_);
    modes->addButton(reply_);
    (s.mode == 2 ? reply_ : forward_)->setChecked(true);

    forwardToLabel_ = new QLabel("Forward Address", this);
    forwardTo_ = Edit(this, "forwardTo", s.forwardTo);
    nonForward_ = new QGroupBox("Non-Forward Report", this);
    nonForward_->setObjectName("nonForward");
    from_[0] = Radio(nonForward_, "postmaster", "Postmaster");
    from_[1] = Radio(nonForward_, "deliveryOrigin", "Delivery origin");
    from_[2] = Radio(nonForward_, "discardReport", "Discard");
    from_[3] = Radio(nonForward_, "sendTo", "Send To:");
    // Choices 0 to 3 index from_ directly; anything else, such as -1 or 4, falls back to 0,
    // "Postmaster", so the array is never read out of bounds and one button is always on.
    from_[s.forwardFromChoice >= 0 && s.forwardFromChoice < 4 ? s.forwardFromChoice : 0]->setChecked(true);
    // As a child of the group box this edit also goes off when the whole group is disabled,
    // whatever its own flag says.
    sendTo_ = Edit(nonForward_, "sendToAddress", s.forwardFrom);
    auto* fromLayout = new QGridLayout(nonForward_);
    fromLayout->addWidget(from_[0], 0, 0);
    fromLayout->addWidget(from_[1], 0, 1);
    fromLayout->addWidget(from_[2], 0, 2);
    fromLayout->addWidget(from_[3], 1, 0);
    fromLayout->addWidget(sendTo_, 1, 1, 1, 2);
    dataDiscard_ = Check(this, "dataDiscard", "Discard attach file.", s.dataDiscard);
    sizeLimit_ = Check(this, "sizeLimit", "Limits a forwarding size.", s.sizeLimit);
    // Made without Edit(), so it has no 255-character limit. The size stays text in the dialog and
    // is judged only by the check on OK.
    dataSize_ = new QLineEdit(QString::fromStdString(values.dataSize), this);
    dataSize_->setObjectName("dataSize");
    byte_ = new QLabel("byte", this);

    replyLabels_[0] = new QLabel("\"Subject:\" of Reply", this);
    replyLabels_[1] = new QLabel("\"From:\" of Reply", this);
    replyLabels_[2] = new QLabel("\"To:\" of Reply", this);
    subject_ = Edit(this, "replySubject", s.replySubject);
    replyFrom_ = Edit(this, "replyFrom", s.replyFrom);
    replyTo_ = Edit(this, "replyTo", s.replyTo);
    echoMessage_ = Check(this, "echoMessage", "Attach received mail.", s.echoMessage);
    deleteHeader_ = Check(this, "deleteHeader", "Delete header.", s.deleteHeader);
    recordReplies_ = Check(this, "recordReplies", "Record receiving address.", s.recordReplies);
    copyReplies_ = Check(this, "copyReplies", "The identical address doesn't reply next time.", s.copyReplies);
    keepCopy_ = Check(this, "keepCopy", "doesn't  discard", s.keepCopy);
    addInLabel_ = new QLabel("Add-in Process", this);
    addIn_ = Edit(this, "addIn", s.module);
    select_ = Button(this, "select", "Select");
    auto* editCtl = Button(this, "editControlFile", "Edit NQT.CTL");
    editBody_ = Button(this, "editBody", "Edit Body");
    editNoReply_ = Button(this, "editNoReply", "Edit not reply address");
    viewReplied_ = Button(this, "viewReplied", "View recode");

    // editCtl is a local, not a member, because ApplyEnables never touches it: the control file
    // can be edited even with "Enable" cleared. The actions get no arguments, so they know nothing
    // of changes not yet confirmed with OK.
    connect(editCtl, &QPushButton::clicked, this, [this] { Call(actions_.editControlFile); });
    connect(editBody_, &QPushButton::clicked, this, [this] { Call(actions_.editBody); });
    connect(editNoReply_, &QPushButton::clicked, this, [this] { Call(actions_.editNoReply); });
    connect(viewReplied_, &QPushButton::clicked, this, [this] { Call(actions_.viewReplied); });
    connect(select_, &QPushButton::clicked, this, &CUserControlDlg::Select);
    // A control whose state decides whether others take input belongs in this list, or the dialog
    // goes stale after a click on it. The element type is spelled out because the check boxes and
    // radio buttons have different pointer types. A change of radio button fires toggled for both
    // buttons involved, so the slot can run twice.
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{enable_, forward_, reply_, echoMessage_, dataDiscard_, recordReplies_,
                                                 sizeLimit_, from_[0], from_[1], from_[2], from_[3]}) {
        connect(b, &QAbstractButton::toggled, this, &CUserControlDlg::ApplyEnables);
    }

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Account", this));
    top->addWidget(account, 1);
    top->addWidget(enable_);
    top->addWidget(editCtl);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(forward_);
    modeRow->addWidget(reply_);
    modeRow->addStretch();

    auto* forwardBox = new QVBoxLayout;
    auto* toRow = new QHBoxLayout;
    toRow->addWidget(forwardToLabel_);
    toRow->addWidget(forwardTo_, 1);
    forwardBox->addLayout(toRow);
    forwardBox->addWidget(nonForward_);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(dataDiscard_);
    sizeRow->addWidget(sizeLimit_);
    sizeRow->addWidget(dataSize_);
    sizeRow->addWidget(byte_);
    forwardBox->addLayout(sizeRow);

    auto* replyForm = new QFormLayout;
    replyForm->addRow(replyLabels_[0], subject_);
    replyForm->addRow(replyLabels_[1], replyFrom_);
    replyForm->addRow(replyLabels_[2], replyTo_);
    auto* replyChecks = new QGridLayout;
    replyChecks->addWidget(echoMessage_, 0, 0);
    replyChecks->addWidget(deleteHeader_, 0, 1);
    replyChecks->addWidget(recordReplies_, 1, 0);
    replyChecks->addWidget(copyReplies_, 1, 1);
    auto* replyButtons = new QHBoxLayout;
    replyButtons->addWidget(editBody_);
    replyButtons->addWidget(editNoReply_);
    replyButtons->addWidget(viewReplied_);

    auto* addInRow = new QHBoxLayout;
    addInRow->addWidget(addInLabel_);
    addInRow->addWidget(addIn_, 1);
    addInRow->addWidget(select_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so naming QDialog::accept still calls the override in this class, and OK
    // goes through the check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // reject isn't overridden: Cancel and Esc close without running the check, and Run then leaves
    // the caller's values alone.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(modeRow);
    layout->addLayout(forwardBox);
    layout->addLayout(replyForm);
    layout->addLayout(replyChecks);
    layout->addLayout(replyButtons);
    layout->addWidget(keepCopy_);
    layout->addLayout(addInRow);
    layout->addWidget(buttons);
    // The first pass, needed because no toggled signal was connected while the initial states were
    // set.
    ApplyEnables();
}

// Starts from a copy of the initial values, so whatever has no control here, such as the account,
// comes back unchanged. Disabled controls are read like the others; what counts in the chosen mode
// is left to the core.
UserControlDialogValues CUserControlDlg::Values() const
{
    UserControlDialogValues v = initial_;
    ControlFileSettings& s = v.settings;
    v.enable = enable_->isChecked();
    // Only 1 or 2 comes out. A mode of 0 going in was shown as "Auto forward" and is returned as
    // 1.
    s.mode = reply_->isChecked() ? 2 : 1;
    s.forwardTo = forwardTo_->text().toStdString();
    for (int i = 0; i < 4; ++i) {
        if (from_[i]->isChecked()) {
            s.forwardFromChoice = i;
        }
    }
    s.forwardFrom = sendTo_->text().toStdString();
    s.dataDiscard = dataDiscard_->isChecked();
    s.sizeLimit = sizeLimit_->isChecked();
    v.dataSize = dataSize_->text().toStdString();
    s.replySubject = subject_->text().toStdString();
    s.replyFrom = replyFrom_->text().toStdString();
    s.replyTo = replyTo_->text().toStdString();
    s.echoMessage = echoMessage_->isChecked();
    s.deleteHeader = deleteHeader_->isChecked();
    s.recordReplies = recordReplies_->isChecked();
    s.copyReplies = copyReplies_->isChecked();
    s.keepCopy = keepCopy_->isChecked();
    s.module = addIn_->text().toStdString();
    return v;
}

// Asks the core with the current state and copies the answer onto the controls. setEnabled changes
// neither text nor checks and emits no toggled, so there is no recursion, and entries made in one
// mode are still there after switching away and back. Typing in an edit doesn't trigger it.
void CUserControlDlg::ApplyEnables()
{
    UserControlEnables e = UpdateControls(Values());
    forward_->setEnabled(e.modes);
    reply_->setEnabled(e.modes);
    keepCopy_->setEnabled(e.keepCopy);
    addInLabel_->setEnabled(e.addIn);
    addIn_->setEnabled(e.addIn);
    select_->setEnabled(e.addIn);
    for (QLabel* l : replyLabels_) {
        l->setEnabled(e.reply);
    }
    subject_->setEnabled(e.reply);
    replyFrom_->setEnabled(e.reply);
    replyTo_->setEnabled(e.reply);
    editBody_->setEnabled(e.replyFiles);
    editNoReply_->setEnabled(e.replyFiles);
    viewReplied_->setEnabled(e.replyFiles);
    echoMessage_->setEnabled(e.echoMessage);
    deleteHeader_->setEnabled(e.deleteHeader);
    recordReplies_->setEnabled(e.recordReplies);
    copyReplies_->setEnabled(e.copyReplies);
    forwardToLabel_->setEnabled(e.forwardTo);
    forwardTo_->setEnabled(e.forwardTo);
    // Switching the group box switches the four report buttons with it, which is why they have no
    // lines of their own.
    nonForward_->setEnabled(e.forwardFrom);
    sendTo_->setEnabled(e.sendTo);
    dataDiscard_->setEnabled(e.dataDiscard);
    sizeLimit_->setEnabled(e.sizeLimit);
    dataSize_->setEnabled(e.dataSize);
    byte_->setEnabled(e.dataSize);
}

// No value means nothing was chosen and the old text stays; an empty string does replace it.
void CUserControlDlg::Select()
{
    if (!actions_.selectAddIn) {
        return;
    }
    if (std::optional<std::string> text = actions_.selectAddIn()) {
        addIn_->setText(QString::fromStdString(*text));
    }
}

// A check that returns false keeps the dialog open with all entries in place, so the user can
// correct them and press OK again. With no check set, OK closes at once.
void CUserControlDlg::accept()
{
    if (check_ && !check_(Values())) {
        return;
    }
    QDialog::accept();
}

// Blocks until the dialog closes. `values` is written only after OK, and false means it is as the
// caller passed it. The dialog object outlives exec(), so its controls can still be read here.
bool QtUserControlDialog::Run(UserControlDialogValues& values, const DialogCheck<UserControlDialogValues>& check,
                              const UserControlActions& actions)
{
    CUserControlDlg dlg(values, check, actions, parent_);
    if (dlg.exec() != QDialog::Accepted) {
        return false;
    }
    values = dlg.Values();
    return true;
}
