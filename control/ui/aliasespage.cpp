// The Aliases page: the rows in the order they will be numbered, the two
// edits and the buttons that change the rows.
#include "control/ui/aliasespage.h"
#include "control/ui/widgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

// Connects a list, two edits and two buttons to the core page, which owns the rows and decides
// what each action does. Typing reports to the core at once, while the texts themselves are copied
// by StoreToCore. A button goes through Act: widgets into the core, the handler, then everything
// back into the widgets. Choosing a row takes the same path but refreshes only the edits.
QtAliasesPage::QtAliasesPage(PanelContext& context, QWidget* parent) : QtControlPage(parent), core_(context)
{
    list_ = new QListWidget(this);
    list_->setObjectName("aliasList");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    alias_ = new QLineEdit(this);
    alias_->setObjectName("alias");
    target_ = new QLineEdit(this);
    target_->setObjectName("target");
    auto* ok = NamedButton(this, "ok", "OK");
    auto* remove = NamedButton(this, "delete", "Delete");

    auto* layout = new QGridLayout(this);
    layout->addWidget(list_, 0, 0, 1, 5);
    layout->addWidget(new QLabel("Aliases:", this), 1, 0);
    layout->addWidget(new QLabel("name:", this), 1, 2);
    layout->addWidget(alias_, 2, 0, 1, 2);
    layout->addWidget(new QLabel("->", this), 2, 2);
    layout->addWidget(target_, 2, 3, 1, 2);
    layout->addWidget(ok, 3, 3);
    layout->addWidget(remove, 3, 4);
    setTabOrder(list_, alias_);
    setTabOrder(alias_, target_);
    setTabOrder(target_, ok);
    setTabOrder(ok, remove);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // The typed texts must be in the core before it handles the new row, since ShowEdits then
        // replaces them with the core's.
        StoreToCore();
        core_.OnAliasSelChange(row);
        ShowEdits();
    });
    for (QLineEdit* edit : {alias_, target_}) {
        // textEdited fires for user input only, so the setText calls in ShowEdits do not mark the
        // page as modified.
        connect(edit, &QLineEdit::textEdited, this, [this] {
            core_.OnEditChange();
            SetModified();
        });
    }
    connect(ok, &QPushButton::clicked, this, [this] { Act([](CAliases& c) { c.OnAliasOk(); }); });
    connect(remove, &QPushButton::clicked, this, [this] { Act([](CAliases& c) { c.OnAliasDelete(); }); });
}

void QtAliasesPage::ShowEdits()
{
    alias_->setText(Q(core_.aliasText));
    target_->setText(Q(core_.targetText));
}

void QtAliasesPage::LoadFromCore()
{
    QStringList texts;
    texts.reserve(static_cast<int>(core_.rows.size()));
    for (const AliasRow& row : core_.rows) {
        texts << Q(AliasRowText(row));
    }
    {
        // Without the blocker, clearing and refilling the list would run the row handler, which
        // stores the old edit texts over the core's new ones before they are shown.
        QSignalBlocker block(list_);
        list_->clear();
        list_->addItems(texts);
        list_->setCurrentRow(core_.selected);
    }
    ShowEdits();
}

void QtAliasesPage::StoreToCore()
{
    core_.aliasText = alias_->text().toStdString();
    core_.targetText = target_->text().toStdString();
    QListWidgetItem* current = list_->currentItem();
    // A list can have a current item that is not selected; that counts as no selection, -1.
    core_.selected = current && current->isSelected() ? list_->row(current) : -1;
}

void QtAliasesPage::Act(void (*handler)(CAliases&))
{
    StoreToCore();
    handler(core_);
    LoadFromCore();
    // A handler that leaves the core unmodified does not mark the page.
    if (core_.modified) {
        SetModified();
    }
}
