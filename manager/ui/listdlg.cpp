// "Mailing List": every control exchanges with the core model; buttons run
// the model's handlers between a push of the controls and a pull back, so
// the member keys change at the click and OK closes only when the model's
// check passes.
#include "manager/ui/listdlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

QLineEdit* Edit(QWidget* parent, const char* name, int maxLength)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
}

QLineEdit* NumberEdit(QWidget* parent, const char* name)
{
    auto* e = Edit(parent, name, 10);
    e->setAlignment(Qt::AlignRight);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    return e;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* text)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QRadioButton* Radio(QWidget* parent, QButtonGroup* group, int id, const char* name, const char* text)
{
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    group->addButton(r, id);
    return r;
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

// An index outside the group's buttons checks none of them.
void CheckId(QButtonGroup* group, int id)
{
    if (QAbstractButton* b = group->button(id)) {
        b->setChecked(true);
        return;
    }
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) {
        b->setChecked(false);
    }
    group->setExclusive(true);
}

int CheckedId(const QButtonGroup* group, int keep)
{
    int id = group->checkedId();
    return id < 0 ? keep : id;
}

} // namespace

CMListDlg::CMListDlg(ListDialog& model, QWidget* parent, ListDialogForm kind) : QDialog(parent), model_(model)
{
    setWindowTitle("Mailing List");
    name_ = Edit(this, "listName", kListNameFieldChars);
    // The panel's name cannot change: the edit only carries it, unseen.
    QLabel* nameLabel = nullptr;
    if (kind == ListDialogForm::Panel) {
        name_->setReadOnly(true);
        name_->hide();
        nameLabel = new QLabel(Q(model.values.name), this);
        nameLabel->setObjectName("listNameLabel");
        nameLabel->setTextFormat(Qt::PlainText);
    }
    password_ = Edit(this, "listPassword", kListPasswordChars);
    password_->setEchoMode(QLineEdit::Password);
    noFrom_ = Check(this, "noFrom", "\"FROM\" doesn't use.");
    replyTo_ = Check(this, "replyTo", "Reply-To: adds a header");
    extendHeader_ = Check(this, "extendHeader", "It adds an extension header.");
    counter_ = NumberEdit(this, "counter");
    subjectTag_ = Edit(this, "subjectTag", kListTextChars);
    save_ = Check(this, "listSave", "Saves a list");
    folderLabel_ = new QLabel("Folder", this);
    folderLabel_->setObjectName("folderLabel");
    folder_ = Edit(this, "saveFolder", kListFolderChars);
    view_ = Button(this, "view", "View");
    addIn_ = Edit(this, "addIn", kListAddInChars);
    auto* select = Button(this, "select", "Select");

    auto* bounceBox = new QGroupBox("Non-Derivery Report", this);
    bounce_ = new QButtonGroup(this);
    auto* discard = Radio(bounceBox, bounce_, 0, "discard", "Discard");
    auto* back = Radio(bounceBox, bounce_, 1, "returnToSender", "Return to Sender");
    auto* sendTo = Radio(bounceBox, bounce_, 2, "sendTo", "Send to:");
    bouncesTo_ = Edit(bounceBox, "bouncesTo", kListTextChars);
    auto* bounceLayout = new QGridLayout(bounceBox);
    bounceLayout->addWidget(discard, 0, 0);
    bounceLayout->addWidget(back, 1, 0);
    bounceLayout->addWidget(sendTo, 2, 0);
    bounceLayout->addWidget(bouncesTo_, 2, 1);

    moderateJoin_ = Check(this, "moderateJoin", "Moderator Control Join");
    moderateLeave_ = Check(this, "moderateLeave", "Moderator Control Leave");
    moderator_ = Edit(this, "moderator", kListTextChars);

    auto* postBox = new QGroupBox("Who can post:", this);
    whoCanPost_ = new QButtonGroup(this);
    auto* postLayout = new QHBoxLayout(postBox);
    postLayout->addWidget(Radio(postBox, whoCanPost_, kPostAnyone, "anyone", "Anyone"));
    postLayout->addWidget(Radio(postBox, whoCanPost_, kPostMember, "member", "Member"));
    postLayout->addWidget(Radio(postBox, whoCanPost_, kPostModerator, "moderatorOnly", "Moderator"));
    noReply_ = Check(this, "noReply", "result doesn't reply.");

    auto* deliveryBox = new QGroupBox("Delivery rule", this);
    delivery_ = new QButtonGroup(this);
    division_ = NumberEdit(deliveryBox, "divisionNumber");
    auto* deliveryLayout = new QGridLayout(deliveryBox);
    deliveryLayout->addWidget(Radio(deliveryBox, delivery_, 0, "domainUnit", "Domain unit"), 0, 0);
    deliveryLayout->addWidget(Radio(deliveryBox, delivery_, 1, "equalDivision", "Equal division"), 1, 0);
    deliveryLayout->addWidget(new QLabel("Number of the division", deliveryBox), 2, 0);
    deliveryLayout->addWidget(division_, 2, 1);

    auto* memberBox = new QGroupBox("Member List", this);
    members_ = new QListWidget(memberBox);
    members_->setObjectName("memberList");
    newMember_ = Edit(memberBox, "newMember", kListMemberChars);
    auto* add = Button(memberBox, "add", "Add");
    auto* remove = Button(memberBox, "delete", "Delete");
    auto* import = Button(memberBox, "import", "Inport");
    auto* exportButton = Button(memberBox, "export", "Export");
    auto* memberLayout = new QGridLayout(memberBox);
    memberLayout->addWidget(members_, 0, 0, 1, 4);
    memberLayout->addWidget(new QLabel("New Member", memberBox), 1, 0);
    memberLayout->addWidget(newMember_, 1, 1, 1, 3);
    memberLayout->addWidget(add, 2, 0);
    memberLayout->addWidget(remove, 2, 1);
    memberLayout->addWidget(import, 2, 2);
    memberLayout->addWidget(exportButton, 2, 3);

    auto* form = new QGridLayout;
    int row = 0;
    form->addWidget(new QLabel("Mailing List Name", this), row, 0);
    if (nameLabel) {
        form->addWidget(nameLabel, row++, 1, 1, 2);
    } else {
        form->addWidget(name_, row++, 1, 1, 2);
    }
    form->addWidget(new QLabel("List password", this), row, 0);
    form->addWidget(password_, row++, 1, 1, 2);
    form->addWidget(noFrom_, row++, 0, 1, 3);
    form->addWidget(replyTo_, row++, 0, 1, 3);
    form->addWidget(extendHeader_, row++, 0, 1, 3);
    form->addWidget(new QLabel("Counter", this), row, 0);
    form->addWidget(counter_, row++, 1, 1, 2);
    form->addWidget(new QLabel("Addition title/count", this), row, 0);
    form->addWidget(subjectTag_, row++, 1, 1, 2);
    form->addWidget(save_, row++, 0, 1, 3);
    form->addWidget(folderLabel_, row, 0);
    form->addWidget(folder_, row, 1);
    form->addWidget(view_, row++, 2);
    form->addWidget(new QLabel("Add-in Process", this), row, 0);
    form->addWidget(addIn_, row, 1);
    form->addWidget(select, row++, 2);
    form->addWidget(bounceBox, row++, 0, 1, 3);
    form->addWidget(moderateJoin_, row++, 0, 1, 3);
    form->addWidget(moderateLeave_, row++, 0, 1, 3);
    form->addWidget(new QLabel("Modetator", this), row, 0);
    form->addWidget(moderator_, row++, 1, 1, 2);
    form->addWidget(postBox, row++, 0, 1, 3);
    form->addWidget(noReply_, row++, 0, 1, 3);

    auto* right = new QVBoxLayout;
    right->addWidget(memberBox);
    right->addWidget(deliveryBox);
    auto* columns = new QHBoxLayout;
    columns->addLayout(form);
    columns->addLayout(right);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(buttons);

    connect(add, &QPushButton::clicked, this, [this] { Act([](ListDialog& m) { m.AddListMember(); }); });
    connect(remove, &QPushButton::clicked, this, [this] { Act([](ListDialog& m) { m.DeleteListMember(); }); });
    connect(import, &QPushButton::clicked, this, [this] { Act([](ListDialog& m) { m.ImportListMembers(); }); });
    connect(exportButton, &QPushButton::clicked, this,
            [this] { Act([](ListDialog& m) { m.ExportListMembers(); }); });
    connect(view_, &QPushButton::clicked, this, [this] { Act([](ListDialog& m) { m.BrowseListFolder(); }); });
    connect(select, &QPushButton::clicked, this, [this] { Act([](ListDialog& m) { m.SelectAddInModule(); }); });
    connect(members_, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty()) {
            newMember_->setText(text);
        }
    });
    connect(bounce_, &QButtonGroup::idClicked, this, [this] { UpdateEnables(); });
    connect(save_, &QCheckBox::toggled, this, [this] { UpdateEnables(); });
    name_->installEventFilter(this);
    folder_->installEventFilter(this);
    Pull();
}

void CMListDlg::Push()
{
    ListDialogValues& v = model_.values;
    CListSettings& s = v.settings;
    v.name = S(name_);
    s.password = S(password_);
    s.noFrom = noFrom_->isChecked();
    s.replyTo = replyTo_->isChecked();
    s.extendHeader = extendHeader_->isChecked();
    v.counter = S(counter_);
    s.subjectTag = S(subjectTag_);
    s.save = save_->isChecked();
    s.saveFolder = S(folder_);
    s.addIn = S(addIn_);
    s.bounceAction = CheckedId(bounce_, s.bounceAction);
    s.bouncesTo = S(bouncesTo_);
    s.moderateJoin = moderateJoin_->isChecked();
    s.moderateLeave = moderateLeave_->isChecked();
    s.moderator = S(moderator_);
    s.whoCanPost = CheckedId(whoCanPost_, s.whoCanPost);
    s.noReply = noReply_->isChecked();
    s.equalDivision = CheckedId(delivery_, s.equalDivision);
    v.division = S(division_);
    v.newMember = S(newMember_);
}

void CMListDlg::Pull()
{
    const ListDialogValues& v = model_.values;
    const CListSettings& s = v.settings;
    name_->setText(Q(v.name));
    password_->setText(Q(s.password));
    noFrom_->setChecked(s.noFrom != 0);
    replyTo_->setChecked(s.replyTo != 0);
    extendHeader_->setChecked(s.extendHeader != 0);
    counter_->setText(Q(v.counter));
    subjectTag_->setText(Q(s.subjectTag));
    save_->setChecked(s.save != 0);
    folder_->setText(Q(s.saveFolder));
    addIn_->setText(Q(s.addIn));
    CheckId(bounce_, s.bounceAction);
    bouncesTo_->setText(Q(s.bouncesTo));
    moderateJoin_->setChecked(s.moderateJoin != 0);
    moderateLeave_->setChecked(s.moderateLeave != 0);
    moderator_->setText(Q(s.moderator));
    CheckId(whoCanPost_, s.whoCanPost);
    noReply_->setChecked(s.noReply != 0);
    CheckId(delivery_, s.equalDivision);
    division_->setText(Q(v.division));
    newMember_->setText(Q(v.newMember));
    UpdateEnables();
}

void CMListDlg::PullMembers()
{
    QStringList names;
    for (const std::string& m : model_.Members()) {
        names << Q(m);
    }
    QSignalBlocker block(members_);
    members_->clear();
    members_->addItems(names);
}

void CMListDlg::UpdateEnables()
{
    bouncesTo_->setEnabled(bounce_->checkedId() == 2);
    bool folder = save_->isChecked();
    folderLabel_->setEnabled(folder);
    folder_->setEnabled(folder);
    view_->setEnabled(folder);
}

template <typename Handler>
void CMListDlg::Act(Handler handler)
{
    Push();
    handler(model_);
    Pull();
    PullMembers();
}

void CMListDlg::showEvent(QShowEvent* event)
{
    if (members_->count() == 0) {
        Push();
        model_.EnumListMembers();
        PullMembers();
    }
    QDialog::showEvent(event);
}

void CMListDlg::accept()
{
    Push();
    if (!model_.Ok()) {
        return;
    }
    QDialog::accept();
}

// The name is checked (a warning) only when the focus moves within the
// dialog, and not towards Cancel; the folder gets its "/" on any focus loss.
bool CMListDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == folder_) {
            Push();
            model_.AppendFolderBackslash();
            folder_->setText(Q(model_.values.settings.saveFolder));
        } else if (watched == name_) {
            auto reason = static_cast<QFocusEvent*>(event)->reason();
            bool inDialog = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                            reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason;
            if (inDialog && QApplication::focusWidget() != cancel_) {
                Push();
                model_.CheckName();
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

QtListDialogPort::QtListDialogPort(QWidget* parent) : parent_(parent) {}

QtListDialogPort::~QtListDialogPort() = default;

QWidget* QtListDialogPort::Owner() const
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : parent_;
}

bool QtListDialogPort::Run(ListDialog& dialog)
{
    CMListDlg dlg(dialog, Owner());
    return dlg.exec() == QDialog::Accepted;
}

// The toolkit's own file dialog; each filter shows its label, and the
// save dialog asks before it names an existing file.
std::optional<std::string> QtListDialogPort::ChooseFile(const ListFileRequest& request)
{
    QFileDialog dialog(Owner());
    dialog.setObjectName("memberFileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setWindowTitle(Q(request.title));
    QStringList filters;
    for (const ListFileFilter& f : request.filters) {
        filters << Q(f.label + " (" + f.pattern + ")");
    }
    dialog.setNameFilters(filters);
    if (!request.directory.empty()) {
        dialog.setDirectory(Q(request.directory));
    }
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtListDialogPort::ChooseFolder()
{
    QFileDialog dialog(Owner());
    dialog.setObjectName("folderBrowser");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

void QtListDialogPort::OpenProgress(const std::string& text, uint64_t range)
{
    shift_ = 0;
    while ((range >> shift_) > 0x7FFFFFFF) {
        ++shift_;
    }
    progress_ = std::make_unique<QProgressDialog>(Q(text), QString(), 0, static_cast<int>(range >> shift_), Owner());
    progress_->setObjectName("memberProgress");
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(0);
    progress_->setValue(0);
}

void QtListDialogPort::SetProgressPos(uint64_t pos)
{
    if (progress_) {
        progress_->setValue(static_cast<int>(pos >> shift_));
    }
}

void QtListDialogPort::CloseProgress()
{
    progress_.reset();
}
