// The Lists page: the sorted names, "New List name" and the buttons that
// make, delete and open a list; each acts on the registry at once.
#include "control/ui/listspage.h"
#include "control/ui/widgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// "New List name" takes what the page's field took; the core refuses
// names over the 53 a list key holds.
constexpr int kNewListNameChars = 256;

} // namespace

QtListsPage::QtListsPage(PanelContext& context, QWidget* parent)
    : QtControlPage(parent), dialogs_(this), core_(context, dialogs_)
{
    list_ = new QListWidget(this);
    list_->setObjectName("listNames");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    name_ = new QLineEdit(this);
    name_->setObjectName("newListName");
    name_->setMaxLength(kNewListNameChars);
    auto* members = NamedButton(this, "members", "Members");
    auto* remove = NamedButton(this, "delete", "Delete");
    auto* add = NamedButton(this, "add", "Add");

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("Mailing Lists", this), 0, 0, 1, 3);
    layout->addWidget(list_, 1, 0, 1, 3);
    layout->addWidget(members, 2, 0);
    layout->addWidget(remove, 2, 2);
    layout->addWidget(new QLabel("New List name", this), 3, 0, 1, 3);
    layout->addWidget(name_, 4, 0, 1, 2);
    layout->addWidget(add, 4, 2);
    setTabOrder(list_, members);
    setTabOrder(members, remove);
    setTabOrder(remove, name_);
    setTabOrder(name_, add);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        core_.OnListSelChange(row);
        name_->setText(Q(core_.newListName));
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Act(&CLists::EditListSettings); });
    connect(members, &QPushButton::clicked, this, [this] { Act(&CLists::EditListSettings); });
    connect(remove, &QPushButton::clicked, this, [this] { Act(&CLists::DeleteList); });
    connect(add, &QPushButton::clicked, this, [this] { Act(&CLists::AddList); });
}

void QtListsPage::LoadFromCore()
{
    QStringList names;
    names.reserve(static_cast<int>(core_.names.size()));
    for (const std::string& name : core_.names) {
        names << Q(name);
    }
    {
        QSignalBlocker block(list_);
        list_->clear();
        list_->addItems(names);
        list_->setCurrentRow(core_.selected);
    }
    name_->setText(Q(core_.newListName));
}

void QtListsPage::StoreToCore()
{
    core_.newListName = name_->text().toStdString();
    QListWidgetItem* current = list_->currentItem();
    core_.selected = current && current->isSelected() ? list_->row(current) : -1;
}

void QtListsPage::Act(void (CLists::*handler)())
{
    StoreToCore();
    (core_.*handler)();
    LoadFromCore();
}
