// The menus and popups of the account manager's window as tables: each
// item's text, command id (commands.h) and status-bar prompt.
#pragma once
#include <string>
#include <utility>
#include <vector>

// Commands of the frame itself (not routed to the core).
enum FrameCommand : int {
    ID_APP_EXIT = 0xE141,
    ID_APP_ABOUT = 0xE140,
    ID_VIEW_TOOLBAR = 0xE800,
    ID_VIEW_STATUS_BAR = 0xE801,
    ID_VIEW_SMALLICON = 0xE703,
    ID_VIEW_LARGEICON = 0xE704,
    ID_VIEW_LIST = 0xE705,
    ID_VIEW_DETAILS = 0xE706,
    ID_VIEW_LINEUP = 0xE707,
};

struct MenuItem {
    MenuItem(const char* t = nullptr, int i = 0, std::vector<MenuItem> sub = {})
        : text(t), id(i), submenu(std::move(sub))
    {
    }
    const char* text; // null: a separator
    int id;
    std::vector<MenuItem> submenu;
};

struct MenuBarEntry {
    const char* title;
    std::vector<MenuItem> items;
};

const std::vector<MenuBarEntry>& MainMenu();

// The popups of the panes: 138 domain, 139 User, 158 Ailases, 159 MList.
const std::vector<MenuItem>& PopupMenu(int resource);

// The status-bar prompt of a command ("" when it has none).
std::string CommandPrompt(int id);
// Its tooltip (the prompt's second line; "" when none).
std::string CommandTip(int id);
// The idle prompt.
constexpr const char kIdlePrompt[] = "Rady";
