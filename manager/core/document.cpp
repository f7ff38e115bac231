/*
 * Keeps the document's two flat tables consistent. A domain is four consecutive nodes, so domain
 * numbers and slots convert by 4 * d and slot / 4, and appending, erasing and renaming work on
 * whole groups of four. Rows get their index when appended, and a removal closes the gap it
 * leaves. Changes here stay in memory; the command functions write them to the store.
 */
#include "manager/core/document.h"

#include <algorithm>

// The first byte keeps the version text apart from whatever precedes it in
// the program file; the control panel's About page searches for it.
const char kManagerVersionMark[] = "\0" "2.21";

const char* ManagerVersion()
{
    return kManagerVersionMark + 1;
}

bool ManagerDocument::AppendDomain(const std::string& name)
{
    if (DomainTableFull()) {
        return false;
    }
    nodes.push_back({name, ""});
    nodes.push_back({name, kKindUser});
    nodes.push_back({name, kKindAliases});
    nodes.push_back({name, kKindMList});
    return true;
}

void ManagerDocument::RemoveDomain(int d)
{
    if (d < 0 || d >= DomainCount()) {
        return;
    }
    // With d = 1 this erases slots 4 to 7, and the former domain 2 becomes domain 1.
    nodes.erase(nodes.begin() + 4 * d, nodes.begin() + 4 * d + 4);
}

int ManagerDocument::FindNode(const std::string& name, const std::string& kind) const
{
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].name == name && nodes[i].kind == kind) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ManagerDocument::FindDomain(const std::string& name) const
{
    int slot = FindNode(name, "");
    // Kind "" stands at the start of each group, so slot 8 is domain 2.
    return slot < 0 ? -1 : slot / 4;
}

void ManagerDocument::RenameDomainNodes(int d, const std::string& name)
{
    if (d < 0 || d >= DomainCount()) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        nodes[4 * d + i].name = name;
    }
}

bool ManagerDocument::AppendRow(CAccountRecord row)
{
    if (RowTableFull()) {
        return false;
    }
    row.index = RowCount();
    rows.push_back(std::move(row));
    return true;
}

void ManagerDocument::RemoveRow(int r)
{
    if (r < 0 || r >= RowCount()) {
        return;
    }
    // Saved before the erase; indexes are compared by value, so the rows may stand in any order.
    int removed = rows[r].index;
    rows.erase(rows.begin() + r);
    for (CAccountRecord& row : rows) {
        if (row.index > removed) {
            --row.index;
        }
    }
}

std::string ManagerDocument::ModeTitle()
{
    return std::string(kManagerProduct) + " (" + kAccountModeName + ")";
}
