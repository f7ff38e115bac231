// The listen dialog: rows are always inserted at their index in both lists,
// so row i of the addresses belongs to row i of the ports; every button
// runs the model's handler between storing the widgets and loading them
// back.
#include "control/ui/listendlg.h"
#include "control/ui/widgets.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QListWidget* List(QWidget* parent, const char* name)
{
    auto* l = new QListWidget(parent);
    l->setObjectName(name);
    l->setSortingEnabled(false);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    return l;
}

int SelectedRow(const QListWidget* list)
{
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

} // namespace

CListenDetailDialog::CListenDetailDialog(CListenDetailDlg& model, QWidget* parent) : QDialog(parent), model_(model)
{
    setWindowTitle(model.Kind().title);
    acceptLimit_ = NamedEdit(this, "acceptLimit", 10);

    auto* modeBox = new QGroupBox("Set IP ", this);
    mode_ = new QButtonGroup(this);
    auto* all = new QRadioButton("Replies to all addresses.", modeBox);
    all->setObjectName("allAddresses");
    auto* listed = new QRadioButton("Replies to list's addresses.", modeBox);
    listed->setObjectName("listAddresses");
    mode_->addButton(all, 0);
    mode_->addButton(listed, 1);

    addresses_ = List(modeBox, "addressList");
    ports_ = List(modeBox, "portList");
    address_ = NamedEdit(modeBox, "address", kListenAddressChars);
    port_ = NamedEdit(modeBox, "port", kListenPortChars);
    auto* add = NamedButton(modeBox, "add", "Add");
    auto* remove = NamedButton(modeBox, "delete", "Delete");

    auto* grid = new QGridLayout(modeBox);
    grid->addWidget(all, 0, 0, 1, 3);
    grid->addWidget(listed, 1, 0, 1, 3);
    grid->addWidget(new QLabel("IP address", modeBox), 2, 0);
    grid->addWidget(new QLabel("port", modeBox), 2, 1);
    grid->addWidget(addresses_, 3, 0);
    grid->addWidget(ports_, 3, 1);
    grid->addWidget(address_, 4, 0);
    grid->addWidget(port_, 4, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    grid->addLayout(buttons, 3, 2, 2, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 1);

    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(new QLabel("Number of the connection sessions", this));
    limitRow->addWidget(acceptLimit_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(limitRow);
    layout->addWidget(modeBox);
    layout->addWidget(box);

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(addresses_, &QListWidget::currentRowChanged, this, [this](int row) { SelectRow(row); });
    connect(ports_, &QListWidget::currentRowChanged, this, [this](int row) { SelectRow(row); });
    // Choosing a radio or editing the limit takes the values at once.
    connect(mode_, &QButtonGroup::idClicked, this, [this] { StoreValues(); });
    connect(acceptLimit_, &QLineEdit::textEdited, this, [this] { StoreValues(); });
    LoadValues();
}

void CListenDetailDialog::StoreValues()
{
    ListenDetailValues& v = model_.Values();
    v.acceptLimit = acceptLimit_->text().toStdString();
    v.listenMode = mode_->checkedId();
    v.address = address_->text().toStdString();
    v.port = port_->text().toStdString();
    v.addressSelection = SelectedRow(addresses_);
    v.portSelection = SelectedRow(ports_);
}

void CListenDetailDialog::LoadValues()
{
    const ListenDetailValues& v = model_.Values();
    acceptLimit_->setText(QString::fromStdString(v.acceptLimit));
    if (QAbstractButton* b = mode_->button(v.listenMode)) {
        b->setChecked(true);
    } else {
        // No radio for a stored mode other than 0 and 1.
        mode_->setExclusive(false);
        for (QAbstractButton* r : mode_->buttons()) {
            r->setChecked(false);
        }
        mode_->setExclusive(true);
    }
    QSignalBlocker blockAddresses(addresses_);
    QSignalBlocker blockPorts(ports_);
    addresses_->clear();
    ports_->clear();
    for (size_t i = 0; i < v.rows.size(); ++i) {
        addresses_->insertItem(static_cast<int>(i), QString::fromStdString(v.rows[i].address));
        ports_->insertItem(static_cast<int>(i), QString::fromStdString(v.rows[i].port));
    }
    address_->setText(QString::fromStdString(v.address));
    port_->setText(QString::fromStdString(v.port));
}

void CListenDetailDialog::SelectRow(int row)
{
    QSignalBlocker blockAddresses(addresses_);
    QSignalBlocker blockPorts(ports_);
    for (QListWidget* list : {addresses_, ports_}) {
        list->setCurrentRow(row);
    }
}

void CListenDetailDialog::OnAdd()
{
    StoreValues();
    if (model_.OnAddListenAddress()) {
        LoadValues();
    }
}

void CListenDetailDialog::OnDelete()
{
    StoreValues();
    if (model_.OnDeleteListenAddress()) {
        LoadValues();
    }
}

void CListenDetailDialog::accept()
{
    StoreValues();
    if (model_.CheckOK()) {
        QDialog::accept();
    }
}

bool QtListenDialog::Run(CListenDetailDlg& dialog)
{
    CListenDetailDialog d(dialog, parent_);
    return d.exec() == QDialog::Accepted;
}
