// "Setup": every edit goes to the core at once, so a showing or an apply
// never loses a typed value; the stored texts are shown whole (their limits
// are checked on apply).
#include "control/ui/dirpage.h"
#include "control/ui/widgets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Binds the widgets of the setup page to a core object that holds the values. User edits are
// written to the core as they happen, and those that change a setting also mark the page as
// modified. LoadFromCore and StoreToCore copy everything in one direction; the DNS buttons use
// both around a call to the core. loading_ is set during a load so that refilling the server list
// does not change the core's selection.
QtDirPage::QtDirPage(PanelContext& context, QWidget* parent, std::function<void()> editGatewayTable)
    : QtControlPage(parent), core_(context, std::move(editGatewayTable))
{
    sendGateway_ = NamedEdit(this, "sendGateway");
    mailForward_ = new QCheckBox("Forwarding all mail to SMTP Gateway.", this);
    mailForward_->setObjectName("mailForward");
    auto* gatewayTable = NamedButton(this, "gatewayTable", "Gateway table");
    mailSpoolDir_ = NamedEdit(this, "mailSpoolDir");
    mailInBoxDir_ = NamedEdit(this, "mailInBoxDir");
    dnsList_ = new QListWidget(this);
    dnsList_->setObjectName("dnsList");
    dnsServer_ = NamedEdit(this, "dnsServer");
    dnsServer_->setMaxLength(static_cast<int>(kMaxDnsServerChars));
    auto* addDns = NamedButton(this, "addDns", "Add");
    auto* deleteDns = NamedButton(this, "deleteDns", "Delete");
    accountManager_ = new QCheckBox("Start of Account manager.", this);
    accountManager_->setObjectName("accountManager");

    auto* gateway = new QGroupBox("SMTP Gateway", this);
    auto* gatewayLayout = new QGridLayout(gateway);
    gatewayLayout->addWidget(sendGateway_, 0, 0);
    gatewayLayout->addWidget(gatewayTable, 0, 1);
    gatewayLayout->addWidget(mailForward_, 1, 0, 1, 2);

    auto* folders = new QFormLayout;
    folders->addRow("Mail Spool Folder:", mailSpoolDir_);
    folders->addRow("Mail Box Folder:", mailInBoxDir_);

    auto* dns = new QGroupBox("DNS Server", this);
    auto* dnsLayout = new QGridLayout(dns);
    dnsLayout->addWidget(dnsList_, 0, 0, 3, 1);
    dnsLayout->addWidget(dnsServer_, 0, 1);
    dnsLayout->addWidget(addDns, 1, 1);
    dnsLayout->addWidget(deleteDns, 2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gateway);
    layout->addLayout(folders);
    layout->addWidget(dns);
    layout->addWidget(accountManager_);
    layout->addStretch();

    // The lambda keeps a pointer to a field of core_. This holds because core_ is a member of the
    // page, and the destructor cuts the connections before that member goes.
    auto edited = [this](QLineEdit* edit, std::string* member) {
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            *member = text.toStdString();
            SetModified();
        });
    };
    edited(sendGateway_, &core_.sendGateway);
    edited(mailSpoolDir_, &core_.mailSpoolDir);
    edited(mailInBoxDir_, &core_.mailInBoxDir);
    // Typing here does not mark the page: the text is only input for Add, and the list changes
    // when that succeeds.
    connect(dnsServer_, &QLineEdit::textEdited, this, [this](const QString& text) { core_.dnsServer = text.toStdString(); });
    // clicked reports user actions only, so the setChecked calls in LoadFromCore do not mark the
    // page as modified.
    connect(mailForward_, &QCheckBox::clicked, this, [this](bool on) {
        core_.mailForward = on;
        SetModified();
    });
    connect(accountManager_, &QCheckBox::clicked, this, [this](bool on) {
        core_.accountManager = on;
        SetModified();
    });
    connect(dnsList_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing the list in LoadFromCore reports row -1, which would replace dnsSelected before
        // setCurrentRow gets to use it.
        if (!loading_) {
            core_.dnsSelected = row;
        }
    });
    connect(addDns, &QPushButton::clicked, this, [this] { OnAddDnsServer(); });
    connect(deleteDns, &QPushButton::clicked, this, [this] { OnDeleteDnsServer(); });
    connect(gatewayTable, &QPushButton::clicked, this, [this] { core_.OnGatewayTable(); });
}

QtDirPage::~QtDirPage()
{
    // The widgets go after the core: a focus-out or a row change while
    // they are deleted must not reach it.
    for (QObject* child : findChildren<QObject*>()) {
        // Members such as core_ are destroyed before the QWidget base deletes the children.
        // findChildren searches all levels, so the widgets inside the group boxes are covered, and
        // only connections that have this page as receiver are cut.
        QObject::disconnect(child, nullptr, this, nullptr);
    }
}

void QtDirPage::LoadFromCore()
{
    loading_ = true;
    SetEditText(sendGateway_, core_.sendGateway);
    mailForward_->setChecked(core_.mailForward);
    SetEditText(mailSpoolDir_, core_.mailSpoolDir);
    SetEditText(mailInBoxDir_, core_.mailInBoxDir);
    accountManager_->setChecked(core_.accountManager);
    dnsList_->clear();
    for (const std::string& entry : core_.dnsServers) {
        dnsList_->addItem(QString::fromStdString(entry));
    }
    // The row can be restored only after the items are back; in an empty list there is nothing to
    // select.
    dnsList_->setCurrentRow(core_.dnsSelected);
    SetEditText(dnsServer_, core_.dnsServer);
    loading_ = false;
}

void QtDirPage::StoreToCore()
{
    core_.sendGateway = sendGateway_->text().toStdString();
    core_.mailForward = mailForward_->isChecked();
    core_.mailSpoolDir = mailSpoolDir_->text().toStdString();
    core_.mailInBoxDir = mailInBoxDir_->text().toStdString();
    core_.accountManager = accountManager_->isChecked();
    core_.dnsSelected = dnsList_->currentRow();
    core_.dnsServer = dnsServer_->text().toStdString();
}

void QtDirPage::OnAddDnsServer()
{
    // Brings the typed server and the selected row into the core first. If the core refuses the
    // entry, nothing is reloaded and the page is not marked, so the text stays in the edit for
    // correction.
    StoreToCore();
    if (core_.OnAddDnsServer()) {
        LoadFromCore();
        SetModified();
    }
}

void QtDirPage::OnDeleteDnsServer()
{
    // The row shown as current becomes dnsSelected, which tells the core what to delete; the
    // reload then shows the list and selection it leaves.
    StoreToCore();
    core_.OnDeleteDnsServer();
    LoadFromCore();
    SetModified();
}
