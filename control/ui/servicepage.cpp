// The Service page: a grid of the four service rows, the delivery agent's
// threads and the POP3 APOP switch below their rows, and the receiver's
// AUTH policy and VRFY switch.
#include "control/ui/servicepage.h"
#include "control/ui/widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Builds the four service rows and the receiver's settings as widgets and carries their values to
// and from the core page in core_. LoadFromCore fills the widgets and StoreToCore copies them
// back, so typed text reaches the core only in StoreToCore. The row buttons and the thread switch
// call the core at once and then redraw just the states it may have changed. The constructor must
// build the rows before anything else uses rows_, because the grid and the signal connections both
// read its pointers.
QtServicePage::QtServicePage(PanelContext& context, std::function<void(int row)> details, QWidget* parent)
    : QtControlPage(parent), core_(context, std::move(details))
{
    setObjectName("servicePage");
    for (int row = 0; row < kServiceRows; ++row) {
        BuildRow(row);
    }
    multiThread_ = new QCheckBox(this);
    multiThread_->setObjectName("multiThread");
    threadLabel_ = new QLabel("Thread", this);
    threadLabel_->setObjectName("threadLabel");
    maxThread_ = new QLineEdit(this);
    maxThread_->setObjectName("maxThread");
    maxThread_->setMaxLength(10);
    maxThread_->setMaximumWidth(80);
    exclusiveApop_ = new QCheckBox("Uses a POP and APOP exclusively.", this);
    exclusiveApop_->setObjectName("exclusiveApop");

    auto* grid = new QGridLayout;
    for (int row = 0; row < kServiceRows; ++row) {
        const RowWidgets& w = rows_[row];
        int line = row * 2;
        grid->addWidget(w.name, line, 0);
        grid->addWidget(w.first, line, 1);
        grid->addWidget(w.stop, line, 2);
        grid->addWidget(w.remove, line, 3);
        grid->addWidget(w.portLabel, line, 4);
        grid->addWidget(w.port, line, 5);
        grid->addWidget(w.details, line, 6);
    }
    auto* threads = new QHBoxLayout;
    threads->addWidget(multiThread_);
    threads->addWidget(threadLabel_);
    threads->addWidget(maxThread_);
    threads->addStretch();
    grid->addLayout(threads, 3, 1, 1, 6);
    grid->addWidget(exclusiveApop_, 5, 1, 1, 6);

    auto* auth = new QGroupBox("SMTP AUTH", this);
    authMode_ = new QComboBox(auth);
    authMode_->setObjectName("authMode");
    authMode_->setEditable(true);
    authMode_->setInsertPolicy(QComboBox::NoInsert);
    authMode_->setCompleter(nullptr);
    for (const char* mode : SmtpAuthModes()) {
        authMode_->addItem(mode);
    }
    authOnly_ = new QButtonGroup(this);
    auto* level = new QGroupBox("Security Level", auth);
    auto* levelLayout = new QHBoxLayout(level);
    const char* levels[] = {"Or non-AUTH", "Only the AUTH", "AUTH file"};
    // The button id is the index into `levels` and also the value kept in core_.authOnly, so
    // reordering the texts would change what a stored number means.
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(levels[i], level);
        radio->setObjectName(QString("authOnly%1").arg(i));
        authOnly_->addButton(radio, i);
        levelLayout->addWidget(radio);
    }
    auto* authLayout = new QGridLayout(auth);
    authLayout->addWidget(new QLabel("SMTP authentication way", auth), 0, 0);
    authLayout->addWidget(authMode_, 0, 1);
    authLayout->addWidget(level, 1, 0, 1, 2);
    vrfy_ = new QCheckBox("Reply to the VRFY, EXPN command.", this);
    vrfy_->setObjectName("vrfy");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(auth);
    layout->addWidget(vrfy_);
    layout->addStretch();

    // Only a person's edits mark the page modified.
    auto modified = [this] { SetModified(); };
    for (const RowWidgets& w : rows_) {
        connect(w.port, &QLineEdit::textEdited, this, modified);
    }
    connect(maxThread_, &QLineEdit::textEdited, this, modified);
    connect(exclusiveApop_, &QCheckBox::clicked, this, modified);
    connect(vrfy_, &QCheckBox::clicked, this, modified);
    // A pick from the list arrives through activated and typing through the inner line edit, so
    // both are connected. Neither is emitted by the setCurrentText call in LoadFromCore.
    connect(authMode_, &QComboBox::activated, this, modified);
    connect(authMode_->lineEdit(), &QLineEdit::textEdited, this, modified);
    connect(authOnly_, &QButtonGroup::idClicked, this, modified);
    // The core is told first because ShowThreadSwitch reads core_.threadEnabled.
    connect(multiThread_, &QCheckBox::clicked, this, [this](bool on) {
        core_.OnMultiThread(on);
        ShowThreadSwitch();
        SetModified();
    });
}

// Creates one row's widgets and connects its buttons, leaving the placement to the constructor.
// The row number ends each object name, for example "start2" and "port2" for row 2. The lambdas
// capture `row` by value because they outlive this call.
void QtServicePage::BuildRow(int row)
{
    RowWidgets& w = rows_[row];
    w.name = new QLabel(ServiceRowAt(row).service, this);
    w.name->setObjectName(QString("serviceName%1").arg(row));
    w.first = NamedButton(this, QString("start%1").arg(row), "Add");
    w.stop = NamedButton(this, QString("stop%1").arg(row), "Stop");
    w.remove = NamedButton(this, QString("remove%1").arg(row), "Remove");
    w.portLabel = new QLabel("Port", this);
    w.portLabel->setObjectName(QString("portLabel%1").arg(row));
    w.port = new QLineEdit(this);
    w.port->setObjectName(QString("port%1").arg(row));
    w.port->setMaxLength(10);
    w.details = NamedButton(this, QString("details%1").arg(row), "Details");
    connect(w.first, &QPushButton::clicked, this, [this, row] { RowButton(row, &CService::OnStart); });
    connect(w.stop, &QPushButton::clicked, this, [this, row] { RowButton(row, &CService::OnStop); });
    connect(w.remove, &QPushButton::clicked, this, [this, row] { RowButton(row, &CService::OnRemove); });
    connect(w.details, &QPushButton::clicked, this, [this, row] { core_.OnDetails(row); });
}

// Taking the operation as a member pointer lets the three buttons share one redraw. It calls
// ShowRows and not LoadFromCore, which would overwrite port text that has not been stored yet.
void QtServicePage::RowButton(int row, void (CService::*operation)(int))
{
    (core_.*operation)(row);
    ShowRows();
}

// Runs after a row button as well as on loading, so it must leave the port text alone and set only
// captions and enabled states. portEnabled governs the port label, the port edit and the Details
// button together.
void QtServicePage::ShowRows()
{
    for (int row = 0; row < kServiceRows; ++row) {
        const ServiceRowView& v = core_.rows[row];
        RowWidgets& w = rows_[row];
        // An empty label keeps the caption already shown, which at first is the service name set
        // in BuildRow.
        if (!v.label.empty()) {
            w.name->setText(Q(v.label));
        }
        w.first->setText(Q(v.firstText));
        w.first->setEnabled(v.firstEnabled);
        w.stop->setEnabled(v.stopEnabled);
        w.remove->setEnabled(v.removeEnabled);
        w.portLabel->setEnabled(v.portEnabled);
        w.port->setEnabled(v.portEnabled);
        w.details->setEnabled(v.portEnabled);
    }
}

// Changes only the enabled state; the number in the edit stays, and StoreToCore still copies it
// while the edit is disabled.
void QtServicePage::ShowThreadSwitch()
{
    threadLabel_->setEnabled(core_.threadEnabled);
    maxThread_->setEnabled(core_.threadEnabled);
}

void QtServicePage::LoadFromCore()
{
    ShowRows();
    for (int row = 0; row < kServiceRows; ++row) {
        rows_[row].port->setText(Q(core_.ports[row]));
    }
    if (!core_.multiThreadLabel.empty()) {
        multiThread_->setText(Q(core_.multiThreadLabel));
    }
    multiThread_->setChecked(core_.multiThread);
    maxThread_->setText(Q(core_.maxThread));
    ShowThreadSwitch();
    exclusiveApop_->setChecked(core_.exclusiveApop);
    vrfy_->setChecked(core_.vrfy);
    // The combo is editable, so a stored mode that is not among its items is still shown as text.
    authMode_->setCurrentText(Q(core_.authMode));
    // No radio checked for a policy outside the three.
    authOnly_->setExclusive(false);
    // An exclusive group does not let its checked button be unchecked, hence the switch around
    // this loop. With authOnly at 1 only the middle radio ends up checked; with 7 no id matches
    // and all three are cleared.
    for (QAbstractButton* b : authOnly_->buttons()) {
        b->setChecked(authOnly_->id(b) == core_.authOnly);
    }
    authOnly_->setExclusive(true);
}

// Copies the texts as typed, without checking them or converting the numbers, so range checks are
// not done at this point.
void QtServicePage::StoreToCore()
{
    for (int row = 0; row < kServiceRows; ++row) {
        core_.ports[row] = rows_[row].port->text().toStdString();
    }
    core_.multiThread = multiThread_->isChecked();
    core_.maxThread = maxThread_->text().toStdString();
    core_.exclusiveApop = exclusiveApop_->isChecked();
    core_.vrfy = vrfy_->isChecked();
    core_.authMode = authMode_->currentText().toStdString();
    core_.authOnly = authOnly_->checkedId();
}
