// The Mail filter page (see filterpage.h).
#include "control/ui/filterpage.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

QtFilterPage::QtFilterPage(PanelContext& context, QWidget* parent) : QtControlPage(parent), core_(context)
{
    filter_ = new QCheckBox("Uses the filter function (virus infection prevention) of the mail", this);
    filter_->setObjectName("filterCheck");
    virus_ = new QPushButton("Edit Virus(viurs.dat) filter", this);
    virus_->setObjectName("editVirusFilter");
    mail_ = new QPushButton("Edit Mail(mail.dat) filter", this);
    mail_->setObjectName("editMailFilter");
    // Until the first load the switch is off, and so are the buttons.
    virus_->setEnabled(false);
    mail_->setEnabled(false);

    connect(filter_, &QCheckBox::clicked, this, [this](bool on) {
        core_.OnFilterCheck(on);
        LoadFromCore();
        SetModified();
    });
    connect(virus_, &QPushButton::clicked, this, [this] { core_.OnEditVirusFilter(); });
    connect(mail_, &QPushButton::clicked, this, [this] { core_.OnEditMailFilter(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filter_, 0, Qt::AlignLeft);
    layout->addSpacing(8);
    layout->addWidget(virus_, 0, Qt::AlignLeft);
    layout->addWidget(mail_, 0, Qt::AlignLeft);
    layout->addStretch();
}

void QtFilterPage::LoadFromCore()
{
    filter_->setChecked(core_.filterOn);
    virus_->setEnabled(core_.EditButtonsEnabled());
    mail_->setEnabled(core_.EditButtonsEnabled());
}

void QtFilterPage::StoreToCore() { core_.filterOn = filter_->isChecked(); }
