// The right pane's two views; keys, double clicks, header clicks and the
// popup go to the core's routing by the selected node's kind.
#include "manager/ui/usermanagerview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QTreeView>

#include <algorithm>

#include "manager/core/accountcommands.h"

// Both views sit on one model made from the session's document. The report view owns the selection
// that the icon view borrows, so rows stay selected when the type changes.
CUserManagerView::CUserManagerView(ManagerSession& session, QWidget* parent)
    : QStackedWidget(parent), s_(session)
{
    setObjectName("userManagerView");
    model_ = new AccountListModel(session.doc, this);
    report_ = new QTreeView(this);
    report_->setObjectName("reportView");
    report_->setRootIsDecorated(false);
    report_->setItemsExpandable(false);
    report_->setUniformRowHeights(true);
    report_->setModel(model_);
    report_->header()->setSectionsClickable(true);
    report_->header()->setStretchLastSection(false);
    list_ = new QListView(this);
    list_->setObjectName("iconView");
    list_->setModel(model_);
    // Has to follow both setModel calls: setModel gives a view a fresh selection model, and a
    // shared one must belong to the same model.
    list_->setSelectionModel(report_->selectionModel());
    Attach(report_);
    Attach(list_);
    addWidget(list_);
    addWidget(report_);
    connect(report_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        OnSortColumn(s_, column);
        if (afterCore) {
            afterCore();
        }
    });
    SetViewType(ListViewType::Icon);
}

// Gives both views the same wiring. Edit triggers are off so that a double click reaches the core
// instead of opening an editor in the cell. Each core call is followed by afterCore, if set.
void CUserManagerView::Attach(QAbstractItemView* view)
{
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this, [this] {
        OnListDblClk(s_);
        if (afterCore) {
            afterCore();
        }
    });
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
        if (onPopup) {
            // A scroll area reports this position in viewport coordinates; mapping from the view
            // itself would be off by its frame and header.
            onPopup(view->viewport()->mapToGlobal(at));
        }
    });
}

QAbstractItemView* CUserManagerView::ActiveView() const
{
    return type_ == ListViewType::Report ? static_cast<QAbstractItemView*>(report_) : list_;
}

// Widths come after the model has its new columns, because the header can only resize sections
// that exist.
void CUserManagerView::SetColumns(const std::string& kind)
{
    model_->SetColumns(kind);
    const auto& columns = model_->Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        report_->header()->resizeSection(static_cast<int>(i), columns[i].width);
    }
}

// Correct in every view type, as the selection is shared. Qt returns the rows in no promised
// order, hence the sort: picking row 5, then row 2 gives {2, 5}.
std::vector<int> CUserManagerView::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : report_->selectionModel()->selectedRows(0)) {
        rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The report type only switches pages. The others set up the one list view first; setViewMode
// alters properties not set explicitly, so flow, wrapping, resizing and movement are stated each
// time.
void CUserManagerView::SetViewType(ListViewType type)
{
    type_ = type;
    switch (type) {
    case ListViewType::Report:
        setCurrentWidget(report_);
        return;
    case ListViewType::Icon:
        list_->setViewMode(QListView::IconMode);
        list_->setIconSize({32, 32});
        list_->setFlow(QListView::LeftToRight);
        break;
    case ListViewType::SmallIcon:
        list_->setViewMode(QListView::ListMode);
        list_->setIconSize({16, 16});
        list_->setFlow(QListView::LeftToRight);
        break;
    case ListViewType::List:
        list_->setViewMode(QListView::ListMode);
        list_->setIconSize({16, 16});
        list_->setFlow(QListView::TopToBottom);
        break;
    }
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(type == ListViewType::Icon || type == ListViewType::SmallIcon ? QListView::Snap
                                                                                     : QListView::Static);
    setCurrentWidget(list_);
}

// A new layout puts icons the user has dragged back in sequence; in the other types items can't be
// moved, so nothing is done.
void CUserManagerView::LineUp()
{
    if (type_ == ListViewType::Icon || type_ == ListViewType::SmallIcon) {
        list_->doItemsLayout();
    }
}

// Insert, Delete and both Enter keys go to the core and are consumed, so the view doesn't act on
// them as well. Other keys, arrows included, pass on to the view.
bool CUserManagerView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == report_ || watched == list_)) {
        ListKey key;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Insert:
            key = ListKey::Insert;
            break;
        case Qt::Key_Delete:
            key = ListKey::Delete;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = ListKey::Enter;
            break;
        default:
            return QStackedWidget::eventFilter(watched, event);
        }
        OnListKeyDown(s_, key);
        if (afterCore) {
            afterCore();
        }
        return true;
    }
    return QStackedWidget::eventFilter(watched, event);
}
