// The Logging page (see logpage.h).
#include "control/ui/logpage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

QtLogPage::QtLogPage(PanelContext& context, QWidget* parent) : QtControlPage(parent), core_(context)
{
    auto* layout = new QVBoxLayout(this);
    auto makeSwitch = [this, layout](const char* text, const char* name) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(name);
        connect(box, &QCheckBox::clicked, this, [this] { SetModified(); });
        layout->addWidget(box, 0, Qt::AlignLeft);
        return box;
    };
    mailInlog_ = makeSwitch("SMTP inlog Enabled", "mailInlog");
    mailOutlog_ = makeSwitch("SMTP outlog Enabled", "mailOutlog");
    pop3Log_ = makeSwitch("POP3 log Enabled", "pop3Log");
    imap4Log_ = makeSwitch("IMAP4 log Enabled", "imap4Log");
    acceptlog_ = makeSwitch("Connection machine log Enabled", "acceptlog");
    senderlog_ = makeSwitch("Detailed sender log Enabled", "senderlog");

    copyList_ = new QListWidget(this);
    copyList_->setObjectName("copyList");
    copyList_->setSelectionMode(QAbstractItemView::SingleSelection);
    copyAddress_ = new QLineEdit(this);
    copyAddress_->setObjectName("copyAddress");
    copyAddress_->setMaxLength(static_cast<int>(kCopyAddressLimit));
    auto* add = new QPushButton("Add", this);
    add->setObjectName("addCopy");
    auto* remove = new QPushButton("Delete", this);
    remove->setObjectName("deleteCopy");

    connect(copyList_, &QListWidget::itemSelectionChanged, this,
            [this] { Run([this] { core_.OnCopyAddressSelChange(core_.selected); }); });
    connect(add, &QPushButton::clicked, this, [this] {
        Run([this] { core_.OnAddCopyAddress(); });
        SetModified();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        Run([this] { core_.OnDeleteCopyAddress(); });
        SetModified();
    });

    layout->addSpacing(8);
    layout->addWidget(new QLabel("Copy forwarding of a receiving mail.", this));
    layout->addWidget(copyList_);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Copy address:", this));
    row->addWidget(copyAddress_, 1);
    row->addWidget(add);
    row->addWidget(remove);
    layout->addLayout(row);
}

template <typename Handler>
void QtLogPage::Run(Handler handler)
{
    StoreToCore();
    handler();
    LoadFromCore();
}

void QtLogPage::LoadFromCore()
{
    const QSignalBlocker blockList(copyList_);
    mailInlog_->setChecked(core_.mailInlog);
    mailOutlog_->setChecked(core_.mailOutlog);
    pop3Log_->setChecked(core_.pop3Log);
    imap4Log_->setChecked(core_.imap4Log);
    acceptlog_->setChecked(core_.acceptlog);
    senderlog_->setChecked(core_.senderlog);
    copyList_->clear();
    for (const std::string& name : core_.copyList) {
        copyList_->addItem(QString::fromStdString(name));
    }
    if (core_.selected >= 0 && core_.selected < copyList_->count()) {
        copyList_->setCurrentRow(core_.selected);
    }
    copyAddress_->setText(QString::fromStdString(core_.copyAddress));
}

void QtLogPage::StoreToCore()
{
    core_.mailInlog = mailInlog_->isChecked();
    core_.mailOutlog = mailOutlog_->isChecked();
    core_.pop3Log = pop3Log_->isChecked();
    core_.imap4Log = imap4Log_->isChecked();
    core_.acceptlog = acceptlog_->isChecked();
    core_.senderlog = senderlog_->isChecked();
    QList<QListWidgetItem*> picked = copyList_->selectedItems();
    core_.selected = picked.isEmpty() ? -1 : copyList_->row(picked.front());
    core_.copyAddress = copyAddress_->text().toStdString();
}
