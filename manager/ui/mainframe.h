// The main window: menus, toolbar, status bar and the splitter with the
// domain tree and the right pane. Every command goes to the core, whichever
// pane has the focus.
#pragma once
#include <QMainWindow>

#include <map>

#include "manager/core/session.h"
#include "manager/ui/menus.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class CLeftView;
class CUserManagerView;

class CMainFrame : public QMainWindow {
public:
    explicit CMainFrame(ManagerSession& session, QWidget* parent = nullptr);

    CLeftView* LeftView() const { return left_; }
    CUserManagerView* RightView() const { return right_; }
    QSplitter* Splitter() const { return splitter_; }
    // The action of a command id, or null.
    QAction* Action(int id) const;
    // The popup menu of a resource number (138, 139, 158, 159).
    QMenu* Popup(int resource) const;
    QLabel* PromptPane() const { return prompt_; }

    // Runs command `id` (menus, toolbar, popups, keys).
    void RunCommand(int id);
    // Enables the commands for the selected tree item and marks the view type.
    void UpdateCommands();
    // " - " and the document's title.
    void SetModeTitle();
    // The tree's first update: loads the domain tree when it has no item yet.
    void InitialUpdate();
    // The core changed the tree.
    void TreeChanged();

private:
    QAction* MakeAction(const MenuItem& item);
    void AddItems(QMenu* menu, const std::vector<MenuItem>& items);
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void ShowPopup(int resource, const QPoint& at);
    void SwitchPane(bool forward);

    ManagerSession& s_;
    CLeftView* left_;
    CUserManagerView* right_;
    QSplitter* splitter_;
    QToolBar* toolBar_ = nullptr;
    QLabel* prompt_ = nullptr;
    std::map<int, QAction*> actions_;
    std::map<int, QMenu*> popups_;
    QActionGroup* viewTypes_ = nullptr;
};
