// "Domain": every edit goes to the core at once; the combos complete
// nothing (a typed text is stored as typed unless it names an item), and
// the postmaster is completed on the administrator's edits only.
#include "control/ui/setuppage.h"
#include "control/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Keeps the Domain page's widgets and its core page in step. Edits are written straight into core
// members by signal handlers, while the Add, Delete and Detail handlers first store the whole
// page, then run the core's operation. Add and Delete then reload the widgets from the core.
// During such a reload loading_ is set, so that row changes made by the program are not taken for
// the user's selection.
constexpr int kMaxIpVersionChars = 9;

// NoInsert keeps Enter from adding the typed text to the items; LoadGroups relies on the items
// being just the core's groups when it compares the two.
QComboBox* TextCombo(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setCompleter(nullptr);
    return c;
}

// The item of exactly that text selected, else no item and the text.
void SetComboText(QComboBox* combo, const std::string& text)
{
    QString t = QString::fromStdString(text);
    // findText gives -1 when nothing matches, and selecting -1 clears the edit, so the text has to
    // be set after the index. "IPv4/6" selects item 1, while "ipv4/6" differs in case, selects
    // nothing and is put in as plain text.
    int at = combo->findText(t, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (combo->currentIndex() != at) {
        combo->setCurrentIndex(at);
    }
    if (combo->currentText() != t) {
        combo->setEditText(t);
    }
}

} // namespace

QtSetupPage::QtSetupPage(PanelContext& context, QWidget* parent)
    : QtControlPage(parent), detail_(this), core_(context, detail_)
{
    addressFamily_ = TextCombo(this, "addressFamily");
    addressFamily_->addItems({"IPv4 only", "IPv4/6", "IPv6 only"});
    // The longest choices, "IPv4 only" and "IPv6 only", have exactly nine characters, so a lower
    // limit would cut them.
    addressFamily_->lineEdit()->setMaxLength(kMaxIpVersionChars);
    hostName_ = NamedEdit(this, "hostName");
    membership_ = NamedEdit(this, "membership");
    mailGroup_ = TextCombo(this, "mailGroup");
    postMaster_ = NamedEdit(this, "postMaster");
    localFailures_ = new QCheckBox("Copy local failure reports to postmaster", this);
    localFailures_->setObjectName("localFailuresToPostmaster");
    domainList_ = new QListWidget(this);
    domainList_->setObjectName("domainList");
    newDomain_ = NamedEdit(this, "newDomain");
    newDomain_->setMaxLength(static_cast<int>(kMaxNewDomainChars));
    auto* addDomain = NamedButton(this, "addDomain", "Add");
    auto* deleteDomain = NamedButton(this, "deleteDomain", "Delete");
    auto* detail = NamedButton(this, "domainDetail", "Detail");

    auto* form = new QFormLayout;
    form->addRow("IP version:", addressFamily_);
    form->addRow("Host Name", hostName_);
    form->addRow("Uses a membership account", membership_);
    form->addRow("local group of the mail user", mailGroup_);
    form->addRow("Postmaster", postMaster_);
    form->addRow(localFailures_);

    auto* domains = new QGroupBox("Domains", this);
    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(new QLabel("Domain Lists:", domains));
    listColumn->addWidget(domainList_);
    auto* editColumn = new QVBoxLayout;
    editColumn->addWidget(new QLabel("New Domain", domains));
    editColumn->addWidget(newDomain_);
    editColumn->addWidget(addDomain);
    editColumn->addWidget(deleteDomain);
    editColumn->addWidget(detail);
    editColumn->addStretch();
    auto* domainLayout = new QHBoxLayout(domains);
    domainLayout->addLayout(listColumn);
    domainLayout->addLayout(editColumn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(domains, 1);

    // Connects an edit to a core member through a pointer into core_, which stays valid as long as
    // the page. `modifies` is false for the new domain's name, since typing it changes no setting
    // until Add is pressed.
    auto edited = [this](QLineEdit* edit, std::string* member, bool modifies) {
        connect(edit, &QLineEdit::textEdited, this, [this, member, modifies](const QString& text) {
            *member = text.toStdString();
            if (modifies) {
                SetModified();
            }
        });
    };
    edited(addressFamily_->lineEdit(), &core_.addressFamily, true);
    edited(hostName_, &core_.hostName, true);
    edited(membership_, &core_.membership, true);
    edited(mailGroup_->lineEdit(), &core_.mailGroup, true);
    edited(newDomain_, &core_.newDomain, false);
    // Picking an item does not emit the line edit's textEdited, so the combos need this second
    // path to the core.
    auto chosen = [this](QComboBox* combo, std::string* member) {
        connect(combo, &QComboBox::activated, this, [this, combo, member](int index) {
            *member = combo->itemText(index).toStdString();
            SetModified();
        });
    };
    chosen(addressFamily_, &core_.addressFamily);
    chosen(mailGroup_, &core_.mailGroup);
    connect(postMaster_, &QLineEdit::textEdited, this, [this](const QString& text) { OnPostmasterEdited(text); });
    connect(localFailures_, &QCheckBox::clicked, this, [this](bool on) {
        core_.localFailuresToPostmaster = on;
        SetModified();
    });
    // editingFinished comes on Enter or loss of focus, so the groups are refreshed once per
    // finished account and not at each key.
    connect(membership_, &QLineEdit::editingFinished, this, [this] {
        core_.membership = membership_->text().toStdString();
        core_.OnMembershipKillFocus();
        LoadGroups();
    });
    // Unlike textEdited, currentRowChanged is also emitted when the program clears the list or
    // sets the row, which is why loading_ is tested here.
    connect(domainList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!loading_) {
            core_.OnDomainSelChange(row);
            SetEditText(newDomain_, core_.newDomain);
        }
    });
    connect(domainList_, &QListWidget::itemDoubleClicked, this, [this] { OnDetail(); });
    connect(addDomain, &QPushButton::clicked, this, [this] { OnAddDomain(); });
    connect(deleteDomain, &QPushButton::clicked, this, [this] { OnDeleteDomain(); });
    connect(detail, &QPushButton::clicked, this, [this] { OnDetail(); });
}

// Rebuilds the group combo only when its items differ from the core's groups in content or order,
// then shows core_.mailGroup again.
void QtSetupPage::LoadGroups()
{
    loading_ = true;
    QStringList items;
    for (const std::string& g : core_.groups) {
        items << QString::fromStdString(g);
    }
    QStringList shown;
    for (int i = 0; i < mailGroup_->count(); ++i) {
        shown << mailGroup_->itemText(i);
    }
    if (shown != items) {
        mailGroup_->clear();
        mailGroup_->addItems(items);
    }
    // Needed after a rebuild: clear() empties the edit and addItems can make the first group
    // current, so the chosen group must come from the core again.
    SetComboText(mailGroup_, core_.mailGroup);
    loading_ = false;
}

QtSetupPage::~QtSetupPage()
{
    // The widgets go after the core: a focus-out or a row change while
    // they are deleted must not reach it.
    for (QObject* child : findChildren<QObject*>()) {
        // The handlers were connected with `this` as their context object, so naming it as
        // receiver with no signal or slot cuts them all. findChildren searches recursively and so
        // also reaches the line edits inside the combos.
        QObject::disconnect(child, nullptr, this, nullptr);
    }
}

void QtSetupPage::LoadFromCore()
{
    loading_ = true;
    SetComboText(addressFamily_, core_.addressFamily);
    SetEditText(hostName_, core_.hostName);
    SetEditText(membership_, core_.membership);
    SetEditText(postMaster_, core_.postMaster);
    localFailures_->setChecked(core_.localFailuresToPostmaster);
    domainList_->clear();
    for (const std::string& d : core_.domains) {
        domainList_->addItem(QString::fromStdString(d));
    }
    // loading_ is still set, so this does not call OnDomainSelChange. A selection of -1 leaves no
    // row current.
    domainList_->setCurrentRow(core_.domainSelected);
    SetEditText(newDomain_, core_.newDomain);
    loading_ = false;
    // Runs last because LoadGroups clears loading_ when it ends; called earlier, it would let the
    // list's row changes through to the core.
    LoadGroups();
}

// Also takes the current row, -1 if there is none, so that the button operations that follow act
// on what the page shows.
void QtSetupPage::StoreToCore()
{
    core_.addressFamily = addressFamily_->currentText().toStdString();
    core_.hostName = hostName_->text().toStdString();
    core_.membership = membership_->text().toStdString();
    core_.mailGroup = mailGroup_->currentText().toStdString();
    core_.postMaster = postMaster_->text().toStdString();
    core_.localFailuresToPostmaster = localFailures_->isChecked();
    core_.domainSelected = domainList_->currentRow();
    core_.newDomain = newDomain_->text().toStdString();
}

// Stores the text, lets the core complete it and shows the result. The cursor is read before the
// text is replaced, because setting a line edit's text moves it to the end: after four typed
// characters it goes back to position 4, in front of the completion.
void QtSetupPage::OnPostmasterEdited(const QString& text)
{
    core_.postMaster = text.toStdString();
    core_.OnPostmasterChange();
    // The completion follows the typed part; typing goes on before it.
    int cursor = postMaster_->cursorPosition();
    SetEditText(postMaster_, core_.postMaster);
    postMaster_->setCursorPosition(cursor);
    SetModified();
}

// When the core returns false, nothing is reloaded or marked modified, so the typed name stays in
// its edit.
void QtSetupPage::OnAddDomain()
{
    StoreToCore();
    if (core_.OnAddDomain()) {
        LoadFromCore();
        SetModified();
    }
}

// The store passes the list's current row to the core before the deletion; the reload then takes
// both the list and the selection back from the core.
void QtSetupPage::OnDeleteDomain()
{
    StoreToCore();
    core_.OnDeleteDomain();
    LoadFromCore();
    SetModified();
}

// Reached from the button and from a double click on a domain. The page's widgets are not
// reloaded; a true result only marks the page modified.
void QtSetupPage::OnDetail()
{
    StoreToCore();
    if (core_.EditDomainDetail()) {
        SetModified();
    }
}
