// The right pane: a QTreeView for the report type and a QListView for the
// icon, small-icon and list types, over one model and one selection.
#pragma once
#include <QStackedWidget>

#include <functional>
#include <vector>

#include "manager/core/managerui.h"
#include "manager/core/session.h"
#include "manager/ui/accountlistmodel.h"

class QListView;
class QTreeView;
class QAbstractItemView;

class CUserManagerView : public QStackedWidget {
public:
    explicit CUserManagerView(ManagerSession& session, QWidget* parent = nullptr);

    AccountListModel& Model() { return *model_; }
    QTreeView* ReportView() const { return report_; }
    QListView* IconView() const { return list_; }
    // The view now shown.
    QAbstractItemView* ActiveView() const;

    void SetColumns(const std::string& kind);
    std::vector<int> SelectedRows() const;
    ListViewType ViewType() const { return type_; }
    void SetViewType(ListViewType type);
    // Arranges the icons on the grid (icon types only).
    void LineUp();

    // The popup of the selected node's kind at a global position.
    std::function<void(const QPoint&)> onPopup;
    std::function<void()> afterCore;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Attach(QAbstractItemView* view);
    ManagerSession& s_;
    AccountListModel* model_;
    QTreeView* report_;
    QListView* list_;
    ListViewType type_ = ListViewType::Icon;
};
