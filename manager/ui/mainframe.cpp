// The main window of the account manager.
#include "manager/ui/mainframe.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include "manager/core/accountcommands.h"
#include "manager/core/commands.h"
#include "manager/core/domaincommands.h"
#include "manager/core/treeview.h"
#include "manager/ui/aboutdlg.h"
#include "manager/ui/leftview.h"
#include "manager/ui/usermanagerview.h"

namespace {
// The commands whose enabling follows the selected tree node.
bool IsNodeCommand(int id)
{
    // Two inclusive ranges over the ids of commands.h: whatever is numbered between their ends
    // counts as a node command, so renumbering there changes what is enabled and run here.
    return id >= ID_ADD_USER && id <= ID_EXPORT_USER ? true : id >= ID_EXPLORE && id <= ID_EXPORT_MLIST;
}

struct ViewTypeCommand {
    int id;
    const char* text;
    ListViewType type;
    QStyle::StandardPixmap icon;
};
// The order here is the order of the buttons in the toolbar and of the entries added to the View
// menu.
const ViewTypeCommand kViewTypes[] = {
    {ID_VIEW_LARGEICON, "Large Icons", ListViewType::Icon, QStyle::SP_FileDialogContentsView},
    {ID_VIEW_SMALLICON, "Small Icons", ListViewType::SmallIcon, QStyle::SP_FileDialogInfoView},
    {ID_VIEW_LIST, "List", ListViewType::List, QStyle::SP_FileDialogListView},
    {ID_VIEW_DETAILS, "Details", ListViewType::Report, QStyle::SP_FileDialogDetailedView},
};
} // namespace

CMainFrame::CMainFrame(ManagerSession& session, QWidget* parent) : QMainWindow(parent), s_(session)
{
    setObjectName("mainFrame");
    // The rectangle from (100, 100) to (600, 400), given as a width of 500 and a height of 300.
    setGeometry(100, 100, 600 - 100, 400 - 100);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    left_ = new CLeftView(session, splitter_);
    right_ = new CUserManagerView(session, splitter_);
    splitter_->addWidget(left_);
    splitter_->addWidget(right_);
    // Equal sizes act as weights: the splitter shares out its real width in this proportion, so
    // both panes start equally wide.
    splitter_->setSizes({140, 140});
    splitter_->setChildrenCollapsible(false);
    setCentralWidget(splitter_);

    // The menus come first because BuildToolBar looks up the About and Toolbar actions that only
    // the menu tables create; Action() would return null for them otherwise.
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    left_->afterCore = [this] { UpdateCommands(); };
    right_->afterCore = [this] { UpdateCommands(); };
    left_->onPopup = [this](const QPoint& at) { ShowPopup(138, at); };
    right_->onPopup = [this](const QPoint& at) {
        // The right pane's popup follows the kind selected in the tree, not the row under the
        // pointer; for other kinds nothing opens.
        std::string kind = SelectedKind(s_);
        if (kind == kKindUser) {
            ShowPopup(139, at);
        } else if (kind == kKindAliases) {
            ShowPopup(158, at);
        } else if (kind == kKindMList) {
            ShowPopup(159, at);
        }
    };
    auto* next = new QShortcut(QKeySequence(Qt::Key_F6), this);
    connect(next, &QShortcut::activated, this, [this] { SwitchPane(true); });
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
    connect(previous, &QShortcut::activated, this, [this] { SwitchPane(false); });
    SetModeTitle();
    UpdateCommands();
}

// The first caller for an id fixes the action's text; later callers get that same action, whatever
// text they pass.
QAction* CMainFrame::MakeAction(const MenuItem& item)
{
    // One action per command: menus, popups and the toolbar share it.
    auto found = actions_.find(item.id);
    if (found != actions_.end()) {
        return found->second;
    }
    auto* action = new QAction(QString::fromUtf8(item.text), this);
    action->setData(item.id);
    std::string prompt = CommandPrompt(item.id);
    action->setStatusTip(QString::fromStdString(prompt));
    // Without a prompt the tooltip is left alone, and Qt derives one from the action's text.
    if (!prompt.empty()) {
        action->setToolTip(QString::fromStdString(CommandTip(item.id)));
    }
    // The id is copied because item may be a temporary, as in BuildToolBar, and is gone by the
    // time the action is triggered.
    int id = item.id;
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    actions_[id] = action;
    return action;
}

// Fills a menu from a table, calling itself for submenus. A null text is tested first, as it marks
// a separator; an item with a submenu gets no action of its own, so its id is not used.
void CMainFrame::AddItems(QMenu* menu, const std::vector<MenuItem>& items)
{
    for (const MenuItem& item : items) {
        if (!item.text) {
            menu->addSeparator();
        } else if (!item.submenu.empty()) {
            QMenu* sub = menu->addMenu(QString::fromUtf8(item.text));
            AddItems(sub, item.submenu);
            connect(sub, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
        } else if (menu->property("popup").toBool()) {
            // A popup's texts may differ from the menu's ("Add MList(A)").
            QAction* shared = MakeAction(item);
            // The popup's own action shares only the id with the menu's action. The enabled state
            // copied here is a snapshot, which the aboutToShow handler in BuildMenus renews.
            auto* action = menu->addAction(QString::fromUtf8(item.text));
            action->setData(item.id);
            action->setStatusTip(shared->statusTip());
            action->setEnabled(shared->isEnabled());
            int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        } else {
            menu->addAction(MakeAction(item));
        }
    }
}

void CMainFrame::BuildMenus()
{
    for (const MenuBarEntry& entry : MainMenu()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(entry.title));
        AddItems(menu, entry.items);
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
    }
    for (int resource : {138, 139, 158, 159}) {
        auto* popup = new QMenu(this);
        popup->setObjectName(QString("popup%1").arg(resource));
        // AddItems reads this property to choose between shared and separate actions, so it must
        // be set before the call.
        popup->setProperty("popup", true);
        AddItems(popup, PopupMenu(resource));
        connect(popup, &QMenu::aboutToShow, this, [this, popup] {
            // The shared actions are brought up to date first, then their state is copied to the
            // popup's actions by the id each holds as data. Separators hold none and are passed
            // over.
            UpdateCommands();
            for (QAction* a : popup->actions()) {
                if (QAction* shared = Action(a->data().toInt()); shared && !a->isSeparator()) {
                    a->setEnabled(shared->isEnabled());
                }
            }
        });
        popups_[resource] = popup;
    }
    QAction* toolbar = Action(ID_VIEW_TOOLBAR);
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    QAction* status = Action(ID_VIEW_STATUS_BAR);
    status->setCheckable(true);
    status->setChecked(true);
}

void CMainFrame::BuildToolBar()
{
    toolBar_ = addToolBar("Toolbar");
    toolBar_->setObjectName("toolBar");
    toolBar_->setIconSize({16, 15});
    viewTypes_ = new QActionGroup(this);
    viewTypes_->setExclusive(true);
    QMenu* viewMenu = nullptr;
    for (QAction* a : menuBar()->actions()) {
        // The menu is found by its title, which must match the entry in MainMenu() exactly. If it
        // does not, the view commands appear in the toolbar only.
        if (a->text() == "View(&V)") {
            viewMenu = a->menu();
        }
    }
    if (viewMenu) {
        viewMenu->addSeparator();
    }
    for (const ViewTypeCommand& v : kViewTypes) {
        QAction* action = MakeAction({v.text, v.id});
        action->setIcon(style()->standardIcon(v.icon));
        action->setCheckable(true);
        viewTypes_->addAction(action);
        toolBar_->addAction(action);
        if (viewMenu) {
            viewMenu->addAction(action);
        }
    }
    QAction* lineUp = MakeAction({"Line up Icons", ID_VIEW_LINEUP});
    if (viewMenu) {
        viewMenu->addAction(lineUp);
    }
    toolBar_->addSeparator();
    QAction* about = Action(ID_APP_ABOUT);
    about->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    toolBar_->addAction(about);
    // The check mark follows the toolbar itself, so it stays right when the toolbar is hidden
    // other than by the command. setChecked does not emit triggered, so this does not run the
    // command again.
    connect(toolBar_, &QToolBar::visibilityChanged, Action(ID_VIEW_TOOLBAR), &QAction::setChecked);
}

void CMainFrame::BuildStatusBar()
{
    prompt_ = new QLabel(kIdlePrompt, this);
    prompt_->setObjectName("prompt");
    // The stretch of 1 gives the prompt all the width the indicators leave. An action's status tip
    // is a temporary message and covers the prompt while it shows.
    statusBar()->addWidget(prompt_, 1);
    // The key indicators are shown as names; the toolkit gives no portable
    // reading of the lock keys' states.
    for (const char* text : {"KANA", "CAP", "NUM", "SCRL"}) {
        auto* indicator = new QLabel(text, this);
        indicator->setObjectName(QString("indicator") + text);
        indicator->setFrameShape(QFrame::Panel);
        indicator->setFrameShadow(QFrame::Sunken);
        indicator->setEnabled(false);
        statusBar()->addPermanentWidget(indicator);
    }
}

QAction* CMainFrame::Action(int id) const
{
    // Ids come into the map through MakeAction alone, so a lookup before the menus and the toolbar
    // are built gives null.
    auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

QMenu* CMainFrame::Popup(int resource) const
{
    auto found = popups_.find(resource);
    return found == popups_.end() ? nullptr : found->second;
}

void CMainFrame::ShowPopup(int resource, const QPoint& at)
{
    if (QMenu* popup = Popup(resource)) {
        popup->popup(at);
    }
}

void CMainFrame::SwitchPane(bool forward)
{
    // Two panes: either direction moves to the other one.
    (void)forward;
    QWidget* focused = QApplication::focusWidget();
    // Focus may sit on a child of the tree, such as an item editor, hence the ancestor test. With
    // the focus in neither pane, or nowhere, the tree gets it.
    bool inLeft = focused == left_ || (focused && left_->isAncestorOf(focused));
    if (inLeft) {
        right_->ActiveView()->setFocus(Qt::OtherFocusReason);
    } else {
        left_->setFocus(Qt::OtherFocusReason);
    }
}

// Runs one command and then refreshes the enabling and check marks, since a command may change the
// selection, the tree or the view. Exit and About return early and skip that refresh.
void CMainFrame::RunCommand(int id)
{
    switch (id) {
    case ID_APP_EXIT:
        close();
        return;
    case ID_APP_ABOUT: {
        CAboutDlg about(this);
        about.exec();
        return;
    }
    case ID_VIEW_TOOLBAR:
        toolBar_->setVisible(!toolBar_->isVisible());
        break;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(!statusBar()->isVisible());
        // Unlike the toolbar, the status bar has no signal connected to its action, so the mark is
        // set by hand.
        Action(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisible());
        break;
    case ID_VIEW_LINEUP:
        right_->LineUp();
        break;
    case ID_ADD_DOMAIN:
        OnAddDomain(s_);
        break;
    case ID_DELETE_DOMAIN:
        OnDeleteDomain(s_);
        break;
    case ID_UPDATE_DOMAIN:
        OnUpdateDomain(s_);
        break;
    case ID_ACCOUNT_MODE:
        OnAccountMode(s_);
        // The title is read from the document and the tree is shown from the session, so both are
        // renewed after the mode dialog, even if it changed nothing.
        SetModeTitle();
        TreeChanged();
        break;
    default:
        // The remaining ids are view types or node commands; an id that is neither does nothing
        // but the refresh below.
        for (const ViewTypeCommand& v : kViewTypes) {
            if (v.id == id) {
                right_->SetViewType(v.type);
            }
        }
        if (IsNodeCommand(id)) {
            RunAccountCommand(s_, id);
        }
        break;
    }
    UpdateCommands();
}

// Brings the actions in line with the session and the right pane. Only node commands and Line up
// Icons have their enabling changed here; the other commands stay as they were created.
void CMainFrame::UpdateCommands()
{
    for (auto& [id, action] : actions_) {
        if (IsNodeCommand(id)) {
            action->setEnabled(IsCommandEnabled(s_, id));
        }
    }
    ListViewType type = right_->ViewType();
    for (const ViewTypeCommand& v : kViewTypes) {
        // The mark is taken from the pane's real view type, so it is also right when the core
        // changed the type. Setting it does not emit triggered and so cannot lead back into
        // RunCommand.
        Action(v.id)->setChecked(v.type == type);
    }
    Action(ID_VIEW_LINEUP)->setEnabled(type == ListViewType::Icon || type == ListViewType::SmallIcon);
}

void CMainFrame::SetModeTitle()
{
    setWindowTitle(QString::fromStdString(" - " + ManagerDocument::ModeTitle()));
}

void CMainFrame::InitialUpdate()
{
    if (s_.tree.TopLevel().empty()) {
        LoadDomainTree(s_, nullptr);
    }
    // The rebuild is needed even when nothing was loaded here, because items already in the
    // session's tree have yet to reach the left pane.
    TreeChanged();
}

void CMainFrame::TreeChanged()
{
    // The pane is rebuilt before the commands are refreshed, so that their enabling is worked out
    // from the state the rebuild leaves.
    left_->Rebuild();
    UpdateCommands();
}
