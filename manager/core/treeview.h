// The left pane's logic: the domain tree built from DomainNamesAreLocal and
// written back, the load of the selected kind node's rows under the
// progress window, the tree's events and the command enable table.
#pragma once
#include <cstdio>
#include <string>

#include "manager/core/session.h"

// Rebuilds the tree below `parent` (null: the whole tree) and the node
// table; makes missing domain groups. Returns 1.
int LoadDomainTree(ManagerSession& s, TreeItem* parent);
// Writes the domain nodes' names to DomainNamesAreLocal. Returns 1.
int SaveDomainList(ManagerSession& s);
// Loads the rows of the selected kind node when the load-on-select flag is
// armed (and disarms it).
void LoadAccountList(ManagerSession& s);
// Appends a domain item and its three kind items under the root.
TreeItem* InsertDomainItem(ManagerSession& s, const std::string& name);
// The root item "Domain Lists", or null before the tree is loaded.
TreeItem* DomainRootItem(const ManagerSession& s);
// The domain number of a domain item (its place under the root, which is
// its place in the node table), or -1 for any other item.
int DomainNumberOfItem(const ManagerSession& s, const TreeItem* item);
// A selection change made by the core: reported as the front end reports
// one (the flag armed, then the change), nothing when `item` is selected.
void SelectTreeItem(ManagerSession& s, TreeItem* item);

// Tree events, as the front end reports them.
void OnTreeSelChanging(ManagerSession& s);            // arms the flag
void OnTreeSelChanged(ManagerSession& s, TreeItem* item);
void OnTreeClick(ManagerSession& s);
void OnTreeDblClk(ManagerSession& s);
enum class TreeKey { Insert, Delete, Enter, Other };
void OnTreeKeyDown(ManagerSession& s, TreeKey key);
// End of a label edit: null when it was cancelled.
void OnTreeEndLabelEdit(ManagerSession& s, const std::string* text);

// Whether command `id` is enabled for the selected tree item.
bool IsCommandEnabled(const ManagerSession& s, int id);
// The text of the selected item, or "" (null selection).
std::string SelectedKind(const ManagerSession& s);
// The text of the selected item's parent; "" without one.
std::string SelectedParentText(const ManagerSession& s);
