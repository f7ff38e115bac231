// The right pane's columns per node kind, the texts a row shows, and the
// column sort.
#pragma once
#include <string>
#include <vector>

#include "manager/core/session.h"

struct ListColumn {
    const char* header;
    int width;
};
// The column set of `kind` (none for other texts).
std::vector<ListColumn> ListColumnsOfKind(const std::string& kind);
// The texts of a row's columns (column 0 first); an "MList" row has one,
// an "Ailases" row two, a "User" row ten.
std::vector<std::string> AccountRowTexts(const CAccountRecord& row);
// The home directory as the view shows and the rows keep it: one beginning
// with a line feed is the empty text.
std::string ShownHome(const std::string& home);
// Header click on column `column`.
void OnSortColumn(ManagerSession& s, int column);
