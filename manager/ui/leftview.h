// The left pane: a QTreeWidget that mirrors the core's DomainTreeModel and
// reports selection changes, clicks, keys and label edits to the core.
#pragma once
#include <QSet>
#include <QTreeWidget>

#include <functional>

#include "manager/core/session.h"

class CLeftView : public QTreeWidget {
public:
    explicit CLeftView(ManagerSession& session, QWidget* parent = nullptr);

    // Builds the widget's items again from the model, with its selection.
    void Rebuild();
    // The widget item of a model item, or null.
    QTreeWidgetItem* ItemOf(const TreeItem* item) const;
    static TreeItem* ModelItem(const QTreeWidgetItem* item);
    // The tree as text: one item a line, two blanks of indent per level.
    std::string Dump() const;

    // Shows the domain popup at a global position.
    std::function<void(const QPoint&)> onPopup;
    // Runs after every event the core handled (the frame updates its commands).
    std::function<void()> afterCore;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void AddChildren(QTreeWidgetItem* parent, const TreeItem* item, const QStringList& path);
    void OnCurrentChanged(QTreeWidgetItem* current);
    void EndLabelEdit(const QString* text);
    QStringList PathOf(const QTreeWidgetItem* item) const;

    ManagerSession& s_;
    bool rebuilding_ = false;
    bool inSelectionChange_ = false;
    bool rebuildQueued_ = false;
    QSet<QString> collapsed_;
};
