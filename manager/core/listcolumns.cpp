// The account view's columns, the texts its rows show and the sort of the
// rows by a clicked column.
#include "manager/core/listcolumns.h"

#include <cstring>
#include <utility>

namespace {

const std::vector<ListColumn> kUserColumns = {
    {"account", 100}, {"full name", 150}, {"home", 150}, {"domain", 100}, {"Mail Control", 80},
    {"SMTP-AUTH", 80}, {"APOP", 50},       {"Box Limit", 80}, {"POP3", 50},   {"IMAP4", 50},
};
const std::vector<ListColumn> kAliasColumns = {{"Aliases", 150}, {"Address", 150}};
const std::vector<ListColumn> kListColumns = {{"List name", 150}};

constexpr int kTextColumns = 4;
constexpr int kColumnCount = 10;

const std::string& TextKey(const CAccountRecord& row, int column)
{
    switch (column) {
    case 0:
        return row.name;
    case 1:
        return row.secondText;
    case 2:
        return row.home;
    default:
        return row.domain;
    }
}

// The numbers behind columns 4-9, compared as signed numbers.
int NumberKey(const CAccountRecord& row, int column)
{
    switch (column) {
    case 4:
        return row.mailControl;
    case 5:
        return row.firstPasswordFile;
    case 6:
        return row.secondPasswordFile;
    case 7:
        return static_cast<int>(row.boxLimit);
    case 8:
        return row.pop3Off;
    default:
        return row.imap4Off;
    }
}

// Whether the rows at d - 1 and d change places. Descending number columns
// exchange equal numbers too, so ties swap on every pass.
bool OutOfOrder(const CAccountRecord& before, const CAccountRecord& at, int column, bool ascending)
{
    if (column < kTextColumns) {
        int order = std::strcoll(TextKey(before, column).c_str(), TextKey(at, column).c_str());
        return ascending ? order > 0 : order < 0;
    }
    int a = NumberKey(before, column);
    int b = NumberKey(at, column);
    return ascending ? b < a : b >= a;
}

bool DomainSelected(const ManagerSession& s)
{
    const TreeItem* item = s.tree.Selected();
    return item && item->parent && item->parent->text == kDomainListsRoot;
}

} // namespace

std::vector<ListColumn> ListColumnsOfKind(const std::string& kind)
{
    if (kind == kKindUser) {
        return kUserColumns;
    }
    if (kind == kKindAliases) {
        return kAliasColumns;
    }
    if (kind == kKindMList) {
        return kListColumns;
    }
    return {};
}

std::string ShownHome(const std::string& home)
{
    return !home.empty() && home.front() == '\n' ? std::string() : home;
}

std::vector<std::string> AccountRowTexts(const CAccountRecord& row)
{
    std::vector<std::string> texts{row.name};
    if (row.kind == kKindMList) {
        return texts;
    }
    texts.push_back(row.secondText);
    if (row.kind == kKindAliases) {
        return texts;
    }
    texts.push_back(ShownHome(row.home));
    texts.push_back(row.domain);
    texts.push_back(row.mailControl == 1 ? "forward" : row.mailControl == 2 ? "reply" : "");
    texts.push_back(row.firstPasswordFile ? "Yes" : "No");
    texts.push_back(row.secondPasswordFile ? "Yes" : "No");
    texts.push_back(row.boxLimit != 0 ? "Yes" : "No");
    texts.push_back(row.pop3Off ? "disable" : "enable");
    texts.push_back(row.imap4Off ? "disable" : "enable");
    return texts;
}

void OnSortColumn(ManagerSession& s, int column)
{
    if (DomainSelected(s) || column < 0 || column >= kColumnCount) {
        return;
    }
    ManagerDocument& doc = s.doc;
    doc.sortAscending = !doc.sortAscending;
    bool ascending = doc.sortAscending != 0;
    int n = doc.RowCount();
    s.ui.OpenProgress("Sorting.....");
    s.ui.SetProgressRange(static_cast<uint32_t>(n));
    s.ui.BeginWaitCursor();
    for (int p = 0; p < n; ++p) {
        for (int d = 1; d < n - p; ++d) {
            if (OutOfOrder(doc.rows[d - 1], doc.rows[d], column, ascending)) {
                std::swap(doc.rows[d - 1], doc.rows[d]);
            }
        }
        s.ui.SetProgressPos(static_cast<uint32_t>(p + 1));
        s.ui.PumpEvents();
    }
    s.ui.EndWaitCursor();
    s.ui.CloseProgress();
    s.ui.FillAccountList(n);
}
