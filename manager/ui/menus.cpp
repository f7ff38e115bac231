// The menu tables and the prompts of the string table.
#include "manager/ui/menus.h"

#include "manager/core/commands.h"

namespace {
// The null text is what CMainFrame::AddItems takes for a separator. It must stay above the tables,
// which copy it while they are initialised in order of definition.
const MenuItem kSeparator{nullptr};

// Used twice, as the User submenu of the Account menu and as popup 139, so a change here shows in
// both.
const std::vector<MenuItem> kUserGroup = {
    {"Explore(&X)", ID_EXPLORE},
    {"Mail Control(&C)", ID_MAIL_CONTROL},
    {"Edit Virus filter(&V)", ID_EDIT_VIRUS_FILTER},
    {"Edit Mail filter(&M)", ID_EDIT_MAIL_FILTER},
    kSeparator,
    {"Add user(&A)", ID_ADD_USER},
    {"Update user(&U)", ID_UPDATE_USER},
    {"Delete user(&D)", ID_DELETE_USER},
    kSeparator,
    {"Import user(&I)", ID_IMPORT_USER},
    {"Export user(&E)", ID_EXPORT_USER},
};

const std::vector<MenuItem> kAliasesGroup = {
    {"Add Aliases(&A)", ID_ADD_ALIASES},
    {"Update Aliases(&U)", ID_UPDATE_ALIASES},
    {"Delete Aliases(&D)", ID_DELETE_ALIASES},
    kSeparator,
    {"Import Aliases(&I)", ID_IMPORT_ALIASES},
    {"Export Aliases(&E)", ID_EXPORT_ALIASES},
};

// A function rather than a table because the first text differs: the menu passes "Add MList(&A)",
// with A as its access key, the popup "Add MList(A)", without one. Only the pointer is kept, so
// the text must outlive the items; literals do.
std::vector<MenuItem> MListGroup(const char* addText)
{
    return {
        {addText, ID_ADD_MLIST},
        {"Update MList(&U)", ID_UPDATE_MLIST},
        {"Delete MList(&D)", ID_DELETE_MLIST},
        kSeparator,
        {"Import MList(&I)", ID_IMPORT_MLIST},
        {"Export MList(&E)", ID_EXPORT_MLIST},
    };
}

struct Prompt {
    int id;
    const char* text;
};
// Commands without a row here get an empty prompt, and MakeAction then sets no tooltip of its own.
const Prompt kPrompts[] = {
    {ID_ADD_DOMAIN, "Add domain"},    {ID_DELETE_DOMAIN, "Delete domain"}, {ID_UPDATE_DOMAIN, "Update domain"},
    {ID_ADD_USER, "Add account"},     {ID_DELETE_USER, "Delete Account"},  {ID_UPDATE_USER, "Update account"},
    {207, "Import"},                  {208, "Export"},                     {ID_IMPORT_USER, "Import"},
    {ID_EXPORT_USER, "Export"},
};
} // namespace

const std::vector<MenuBarEntry>& MainMenu()
{
    // Built once, on the first call, with copies of the group tables. The id 0 marks items that
    // only open a submenu. BuildToolBar looks for the title "View(&V)" and appends the view types
    // to that menu, so the two texts must change together.
    static const std::vector<MenuBarEntry> menu = {
        {"Setup(&S)", {{"Account Mode(&M)", ID_ACCOUNT_MODE}, kSeparator, {"Exit(&X)", ID_APP_EXIT}}},
        {"Domain(&D)", {{"Add(&A)", ID_ADD_DOMAIN}, {"Update(&U)", ID_UPDATE_DOMAIN}, {"Delete(&D)", ID_DELETE_DOMAIN}}},
        {"Account(&A)",
         {{"User(&U)", 0, kUserGroup}, {"Aliases(&A)", 0, kAliasesGroup}, {"MList(&M)", 0, MListGroup("Add MList(&A)")}}},
        {"View(&V)", {{"Toolbar(&T)", ID_VIEW_TOOLBAR}, {"Statusbar(&S)", ID_VIEW_STATUS_BAR}}},
        {"Help(&H)", {{"About Manager(&A)...", ID_APP_ABOUT}}},
    };
    return menu;
}

const std::vector<MenuItem>& PopupMenu(int resource)
{
    static const std::vector<MenuItem> domain = {
        {"Add domain(&A)", ID_ADD_DOMAIN}, {"Update domain(&U)", ID_UPDATE_DOMAIN}, {"Delete domain(&D)", ID_DELETE_DOMAIN}};
    static const std::vector<MenuItem> mlist = MListGroup("Add MList(A)");
    static const std::vector<MenuItem> none;
    switch (resource) {
    case 138:
        return domain;
    case 139:
        return kUserGroup;
    case 158:
        return kAliasesGroup;
    case 159:
        return mlist;
    default:
        // An unknown number gives an empty table, not a failure, and the reference stays valid
        // like the others because the table is static.
        return none;
    }
}

std::string CommandPrompt(int id)
{
    for (const Prompt& p : kPrompts) {
        if (p.id == id) {
            return p.text;
        }
    }
    return "";
}

std::string CommandTip(int id)
{
    // The tooltip is the same text as the prompt, so both are empty together.
    return CommandPrompt(id);
}
