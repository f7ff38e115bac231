// The domain tree widget. The core owns the tree; this widget only mirrors
// it, so a label edit is handed to the core and the label then shows what
// the core decided.
#include "manager/ui/leftview.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include "manager/core/treeview.h"

namespace {
constexpr int kModelRole = Qt::UserRole + 1;

// Hands the edited text to a callback instead of the model; the call is
// queued so that the core may rebuild the tree after the editor is gone.
class LabelDelegate : public QStyledItemDelegate {
public:
    LabelDelegate(QObject* parent, std::function<void(const QString*)> end)
        : QStyledItemDelegate(parent), end_(std::move(end))
    {
        connect(this, &QAbstractItemDelegate::closeEditor, this, [this](QWidget*, EndEditHint hint) {
            if (hint == RevertModelCache) {
                QMetaObject::invokeMethod(this, [this] { end_(nullptr); }, Qt::QueuedConnection);
            }
        });
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) {
            return;
        }
        QString text = line->text();
        auto end = end_;
        QMetaObject::invokeMethod(const_cast<LabelDelegate*>(this), [end, text] { end(&text); },
                                  Qt::QueuedConnection);
    }

private:
    std::function<void(const QString*)> end_;
};

QIcon TreeIcon(QStyle* style, int image, int selectedImage)
{
    QStyle::StandardPixmap normal = QStyle::SP_DirIcon;
    QStyle::StandardPixmap selected = QStyle::SP_DirOpenIcon;
    if (image == kRootImage) {
        normal = selected = QStyle::SP_ComputerIcon;
    } else if (image == kDomainImage) {
        normal = selected = QStyle::SP_DriveNetIcon;
    } else if (selectedImage == image) {
        selected = normal;
    }
    QIcon icon = style->standardIcon(normal);
    icon.addPixmap(style->standardIcon(selected).pixmap(16, 16), QIcon::Selected);
    return icon;
}
} // namespace

CLeftView::CLeftView(ManagerSession& session, QWidget* parent) : QTreeWidget(parent), s_(session)
{
    setObjectName("leftView");
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setItemDelegate(new LabelDelegate(this, [this](const QString* text) { EndLabelEdit(text); }));

    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnCurrentChanged(current); });
    connect(this, &QTreeWidget::itemClicked, this, [this] {
        OnTreeClick(s_);
        if (afterCore) {
            afterCore();
        }
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] {
        OnTreeDblClk(s_);
        if (afterCore) {
            afterCore();
        }
    });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { collapsed_.insert(PathOf(item).join('\n')); });
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { collapsed_.remove(PathOf(item).join('\n')); });
}

TreeItem* CLeftView::ModelItem(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<TreeItem*>(item->data(0, kModelRole).value<quintptr>()) : nullptr;
}

QStringList CLeftView::PathOf(const QTreeWidgetItem* item) const
{
    QStringList path;
    for (; item; item = item->parent()) {
        path.prepend(item->text(0));
    }
    return path;
}

void CLeftView::AddChildren(QTreeWidgetItem* parent, const TreeItem* item, const QStringList& path)
{
    for (const auto& child : s_.tree.Children(item)) {
        auto* w = new QTreeWidgetItem(QStringList{QString::fromStdString(child->text)});
        w->setData(0, kModelRole, QVariant::fromValue(reinterpret_cast<quintptr>(child.get())));
        w->setIcon(0, TreeIcon(style(), child->image, child->selectedImage));
        w->setFlags(w->flags() | Qt::ItemIsEditable);
        if (parent) {
            parent->addChild(w);
        } else {
            addTopLevelItem(w);
        }
        QStringList childPath = path;
        childPath << w->text(0);
        AddChildren(w, child.get(), childPath);
        w->setExpanded(!collapsed_.contains(childPath.join('\n')));
    }
}

void CLeftView::Rebuild()
{
    if (inSelectionChange_) {
        // Qt is still inside its selection change: rebuild once it is done.
        if (!rebuildQueued_) {
            rebuildQueued_ = true;
            QMetaObject::invokeMethod(this, [this] {
                rebuildQueued_ = false;
                Rebuild();
            }, Qt::QueuedConnection);
        }
        return;
    }
    rebuilding_ = true;
    bool blocked = blockSignals(true);
    clear();
    AddChildren(nullptr, nullptr, {});
    QTreeWidgetItem* current = ItemOf(s_.tree.Selected());
    setCurrentItem(current);
    if (!current) {
        clearSelection();
    }
    blockSignals(blocked);
    rebuilding_ = false;
}

QTreeWidgetItem* CLeftView::ItemOf(const TreeItem* item) const
{
    if (!item) {
        return nullptr;
    }
    for (QTreeWidgetItemIterator it(const_cast<CLeftView*>(this)); *it; ++it) {
        if (ModelItem(*it) == item) {
            return *it;
        }
    }
    return nullptr;
}

std::string CLeftView::Dump() const
{
    std::string out;
    for (QTreeWidgetItemIterator it(const_cast<CLeftView*>(this)); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) {
            ++depth;
        }
        out += std::string(2 * depth, ' ') + (*it)->text(0).toStdString() + "\n";
    }
    return out;
}

// The core hears of the change before it sees the new selection, so the
// load that follows knows it was asked for by a selection change.
void CLeftView::OnCurrentChanged(QTreeWidgetItem* current)
{
    if (rebuilding_) {
        return;
    }
    TreeItem* item = ModelItem(current);
    if (item && !s_.tree.Contains(item)) {
        return;
    }
    inSelectionChange_ = true;
    OnTreeSelChanging(s_);
    OnTreeSelChanged(s_, item);
    inSelectionChange_ = false;
    if (afterCore) {
        afterCore();
    }
}

void CLeftView::EndLabelEdit(const QString* text)
{
    if (text) {
        std::string t = text->toStdString();
        OnTreeEndLabelEdit(s_, &t);
    } else {
        OnTreeEndLabelEdit(s_, nullptr);
    }
    // The label shows what the core holds, whatever the editor left.
    Rebuild();
    if (afterCore) {
        afterCore();
    }
}

void CLeftView::keyPressEvent(QKeyEvent* event)
{
    TreeKey key = TreeKey::Other;
    switch (event->key()) {
    case Qt::Key_Insert:
        key = TreeKey::Insert;
        break;
    case Qt::Key_Delete:
        key = TreeKey::Delete;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = TreeKey::Enter;
        break;
    default:
        QTreeWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    OnTreeKeyDown(s_, key);
    if (afterCore) {
        afterCore();
    }
}

// A right press shows the domain popup and leaves the current item as it
// is: the popup's commands act on the item selected before.
void CLeftView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (onPopup) {
            onPopup(event->globalPosition().toPoint());
        }
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CLeftView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}
