// The Aliases page: the suite's aliases as one list of (alias, target)
// rows, edited on the page and stored afresh, numbered from 1 in the
// page's order, when the sheet applies.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "control/core/page.h"

struct AliasRow {
    std::string alias;
    std::string target;
};

// The longest alias and target together that "OK" takes: the row text
// "\"alias\" -> \"target\"" fits 260 bytes.
constexpr size_t kMaxAliasPairChars = 251;

// The row as the list shows it.
std::string AliasRowText(const AliasRow& row);

// The rows of the alias keys below `aliasesKey`, in the registry's order of
// the key names; texts whole. Returns the number of keys read (0 when the
// key does not open).
int LoadAliases(const char* aliasesKey, std::vector<AliasRow>& rows);
// Deletes every alias key and stores the rows under "%08lu" from 1, all in
// one registry transaction: a reader sees the old set or the new one. A
// row whose key cannot be made is skipped and its number stays unused.
// `inBatch` runs after the rows are stored and before the commit. Returns
// ERROR_SUCCESS or the error that left the old set in place.
LONG SaveAliases(const char* aliasesKey, const std::vector<AliasRow>& rows,
                 const std::function<void()>& inBatch = nullptr);

class CAliases : public ControlPage {
public:
    explicit CAliases(PanelContext& context);

    const char* Title() const override { return "Aliases"; }
    // The rows, once per sheet.
    void OnInitDialog() override;
    // Stores the rows when the page changed them (an untouched page leaves
    // aliases other programs made since the sheet opened).
    void OnApply() override;

    // A row chosen in the list (-1: none): its texts into the edits.
    void OnAliasSelChange(int row);
    // "OK": the edits as a row, replacing the selected one when its alias
    // is the same, else appended. False when the texts were refused (the
    // box shown, nothing changed).
    bool OnAliasOk();
    // "Delete": the selected row.
    void OnAliasDelete();
    // A change of either edit.
    void OnEditChange() { modified = true; }

    std::vector<AliasRow> rows;
    int selected = -1;
    std::string aliasText;  // "Aliases:"
    std::string targetText; // "name:"
    bool modified = false;
    int loadedCount = 0;
};
