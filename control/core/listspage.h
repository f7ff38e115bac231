// The Lists page: the mailing lists by name, made and deleted at the click
// (a new list with its seven first values), each edited in the list
// dialog. Everything is stored at once; the page has nothing to apply.
#pragma once
#include <string>
#include <vector>

#include "common/listdialog/listdialog.h"
#include "control/core/page.h"

// Why the page cannot make a list of this name, or nullptr: 1 to 53
// characters of printable ASCII without a blank, "\" or "/", not "." or "..".
const char* PanelListNameRefusal(const std::string& name);

// The page's member rule: the editors' (no "\" or control character, the
// key path within 259) and, as for names, no blank or "/", not "." or "..".
const char* PanelMemberRefusal(const std::string& listName, const std::string& member);

// The list names below SOFTWARE\KAVRO\NQT\Lists into `names`, kept sorted
// without ASCII case; returns how many were read.
int LoadListNames(std::vector<std::string>& names);

// The list box's search: the first of the sorted `names` that begins with
// `text` without regard to case, or -1.
int FindListPrefix(const std::vector<std::string>& names, const std::string& text);

class CLists : public ControlPage {
public:
    // `dialogs` runs the mailing-list dialog.
    CLists(PanelContext& context, ListDialogPort& dialogs);

    const char* Title() const override { return "Lists"; }
    // The names, once per sheet.
    void OnInitDialog() override;
    void OnApply() override {}

    // A name chosen in the list (-1: none): copied into "New List name".
    void OnListSelChange(int index);
    // "Members" and a double click: the selected list in the dialog.
    void EditListSettings();
    // "Add": a new list of the typed name, then its dialog.
    void AddList();
    // "Delete": the list of the typed name with its members.
    void DeleteList();

    // The duplicate test of "Add" and "Delete": the first entry that
    // begins with `name` without case, counted only when it equals `name`
    // exactly. Its index, or -1.
    int FindListName(const std::string& name) const;

    std::vector<std::string> names; // sorted without ASCII case
    int selected = -1;
    std::string newListName; // "New List name"
    int loadedCount = 0;

private:
    // Adds `name` to the sorted names; its index.
    int InsertName(const std::string& name);

    ListDialogPort& dialogs_;
};
