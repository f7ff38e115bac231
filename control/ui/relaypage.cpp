// The Relay page (see relaypage.h).
#include "control/ui/relaypage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* MakeButton(const char* text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

QtRelayPage::QtRelayPage(PanelContext& context, QWidget* parent) : QtControlPage(parent), core_(context)
{
    auto makeEdit = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(); });
        return edit;
    };
    maxSize_ = makeEdit("mailInMaxSize");
    boxSize_ = makeEdit("mailInBoxSize");
    rcpt_ = makeEdit("rcptMaximum");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Receiving size limit.", this), 0, 0);
    grid->addWidget(maxSize_, 0, 1);
    grid->addWidget(new QLabel("Byte", this), 0, 2);
    grid->addWidget(new QLabel("Mailbox size limit.", this), 1, 0);
    grid->addWidget(boxSize_, 1, 1);
    grid->addWidget(new QLabel("Byte", this), 1, 2);
    grid->addWidget(new QLabel("\"CC,BCC\" receipt limit", this), 2, 0);
    grid->addWidget(rcpt_, 2, 1);

    QPushButton* setting = MakeButton("Setting table", "settingTable", this);
    QPushButton* ordb = MakeButton("Limiting by ORDB", "ordbTable", this);
    QPushButton* pass = MakeButton("IP which doesn't do inquiry", "ordbPassTable", this);
    connect(setting, &QPushButton::clicked, this, [this] { core_.OnSettingTable(); });
    connect(ordb, &QPushButton::clicked, this, [this] { core_.OnOrdbTable(); });
    connect(pass, &QPushButton::clicked, this, [this] { core_.OnOrdbPassTable(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(12);
    for (QPushButton* b : {setting, ordb, pass}) {
        layout->addWidget(b, 0, Qt::AlignLeft);
    }
    layout->addStretch();
}

void QtRelayPage::LoadFromCore()
{
    maxSize_->setText(QString::fromStdString(core_.mailInMaxSize));
    boxSize_->setText(QString::fromStdString(core_.mailInBoxSize));
    rcpt_->setText(QString::fromStdString(core_.rcptMaximum));
}

void QtRelayPage::StoreToCore()
{
    core_.mailInMaxSize = maxSize_->text().toStdString();
    core_.mailInBoxSize = boxSize_->text().toStdString();
    core_.rcptMaximum = rcpt_->text().toStdString();
}
