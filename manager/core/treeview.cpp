// The left pane: the tree and node table built from DomainNamesAreLocal,
// the list written back, the chunked load of the selected kind node's rows
// and the tree's events.
#include "manager/core/treeview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/editreg/registryroot.h"
#include "common/winaccount/winaccount.h"
#include "manager/core/accountloader.h"
#include "manager/core/commands.h"
#include "manager/core/domaincommands.h"
#include "manager/core/domainsettings.h"

namespace {

constexpr const char kDomainLoadText[] = "Loading of a domain....";
constexpr const char kAccountLoadText[] = "Loading an account.....";

struct KindCommands {
    const char* kind;
    std::vector<int> ids;
};

const std::vector<KindCommands>& EnableTable()
{
    static const std::vector<KindCommands> table = {
        {kKindUser,
         {ID_EXPLORE, ID_MAIL_CONTROL, ID_EDIT_VIRUS_FILTER, ID_EDIT_MAIL_FILTER, ID_ADD_USER, ID_DELETE_USER,
          ID_UPDATE_USER, ID_IMPORT_USER, ID_EXPORT_USER}},
        {kKindAliases, {ID_ADD_ALIASES, ID_DELETE_ALIASES, ID_UPDATE_ALIASES, ID_IMPORT_ALIASES, ID_EXPORT_ALIASES}},
        {kKindMList, {ID_ADD_MLIST, ID_DELETE_MLIST, ID_UPDATE_MLIST, ID_IMPORT_MLIST, ID_EXPORT_MLIST}},
    };
    return table;
}

RowLoader LoaderFor(const ManagerSession& s, const std::string& kind)
{
    return s.loaderOf ? s.loaderOf(kind) : LoaderOfKind(kind);
}

// A kind item is a child of a domain item; only such an item has rows.
bool IsKindItem(const ManagerSession& s, const TreeItem* item)
{
    return item && item->parent && DomainNumberOfItem(s, item->parent) >= 0;
}

} // namespace

TreeItem* DomainRootItem(const ManagerSession& s)
{
    return s.tree.FindChildItem(nullptr, kDomainListsRoot);
}

int DomainNumberOfItem(const ManagerSession& s, const TreeItem* item)
{
    const TreeItem* root = DomainRootItem(s);
    if (!item || !root || item->parent != root) {
        return -1;
    }
    const auto& domains = root->children;
    for (size_t d = 0; d < domains.size(); ++d) {
        if (domains[d].get() == item) {
            return static_cast<int>(d);
        }
    }
    return -1;
}

TreeItem* InsertDomainItem(ManagerSession& s, const std::string& name)
{
    TreeItem* root = DomainRootItem(s);
    if (!root) {
        root = s.tree.Append(nullptr, kDomainListsRoot, kRootImage, kRootSelectedImage);
    }
    TreeItem* domain = s.tree.Append(root, name, kDomainImage, kDomainImage);
    for (const char* kind : {kKindUser, kKindAliases, kKindMList}) {
        s.tree.Append(domain, kind, kKindImage, kKindSelectedImage);
    }
    return domain;
}

int LoadDomainTree(ManagerSession& s, TreeItem* parent)
{
    // A parent keeps itself: its items are rebuilt below it.
    if (parent && s.tree.Contains(parent)) {
        while (!parent->children.empty()) {
            s.tree.Delete(parent->children.back().get());
        }
    } else {
        parent = nullptr;
        s.tree.Delete(nullptr);
    }
    s.doc.nodes.clear();
    if (!s.tree.FindChildItem(parent, kDomainListsRoot)) {
        s.tree.Append(parent, kDomainListsRoot, kRootImage, kRootSelectedImage);
    }

    s.ui.OpenProgress(kDomainLoadText);
    s.ui.BeginWaitCursor();
    std::vector<char> names(kDomainListBuffer, '\0');
    DWORD bytes = RegReadMultiStringRoot(nullptr, kManagerSuiteKey, kDomainNamesValue, "", names.data(),
                                         static_cast<DWORD>(names.size()));
    s.ui.SetProgressRange(bytes);
    uint32_t pos = 0;
    std::string name;
    for (int d = 0; d < kMaxDomains; ++d) {
        if (GetMultiSzItem(d, names.data(), names.size(), &name) != d || name.empty()) {
            break;
        }
        pos += static_cast<uint32_t>(name.size() + 1);
        s.ui.SetProgressPos(pos);
        if (GetLocalGroupInfo(s.doc.membership.c_str(), name.c_str()) != 0) {
            AddLocalGroup(s.doc.membership.c_str(), name.c_str(), name.c_str());
        }
        s.doc.AppendDomain(name);
        InsertDomainItem(s, name);
    }
    s.ui.CloseProgress();
    s.ui.EndWaitCursor();
    s.ui.TreeChanged();
    return 1;
}

int SaveDomainList(ManagerSession& s)
{
    std::vector<char> buf(kDomainListBuffer, '\0');
    size_t used = 0;
    for (size_t slot = 0; slot < s.doc.nodes.size(); slot += 4) {
        const std::string& name = s.doc.nodes[slot].name;
        if (used + name.size() + 1 > kMaxDomainListBytes) {
            break;
        }
        std::memcpy(buf.data() + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
    }
    RegWriteBinaryRoot(nullptr, kManagerSuiteKey, kDomainNamesValue, buf.data(), static_cast<DWORD>(used));
    return 1;
}

void LoadAccountList(ManagerSession& s)
{
    // A load under way keeps the flag for the item selected meanwhile.
    if (s.loading || !s.loadArmed) {
        return;
    }
    s.loadArmed = false;
    TreeItem* item = s.tree.Selected();
    if (!item) {
        return;
    }
    int slot = -1;
    if (IsKindItem(s, item)) {
        slot = s.doc.FindNode(item->parent->text, item->text);
    }
    s.doc.rows.clear();
    if (slot < 0) {
        return; // the root or a domain item: the pane keeps its items
    }
    const std::string kind = item->text;
    s.loading = true;
    int type = static_cast<int>(s.ui.GetListViewType());
    s.ui.SetListViewType(static_cast<ListViewType>((type & 3) | 1));
    s.ui.OpenProgress(kAccountLoadText);
    s.ui.BeginWaitCursor();
    int position = 0, count = 0, total = 0, more = 0;
    if (RowLoader loader = LoaderFor(s, kind)) {
        bool first = true;
        do {
            loader(slot, s.doc, nullptr, &position, &count, &total, &more);
            if (first) {
                s.ui.SetProgressRange(static_cast<uint32_t>(std::max(total, 0)));
                first = false;
            }
            s.ui.SetProgressPos(static_cast<uint32_t>(std::max(position, 0)));
            if (more) {
                s.ui.PumpEvents();
            }
        } while (more);
    }
    s.ui.CloseProgress();
    s.ui.EndWaitCursor();
    s.ui.SetListColumns(kind);
    s.ui.FillAccountList(s.doc.RowCount());
    s.loading = false;
}

void SelectTreeItem(ManagerSession& s, TreeItem* item)
{
    if (item == s.tree.Selected()) {
        return;
    }
    OnTreeSelChanging(s);
    OnTreeSelChanged(s, item);
    s.ui.TreeChanged();
}

void OnTreeSelChanging(ManagerSession& s)
{
    s.loadArmed = true;
}

void OnTreeSelChanged(ManagerSession& s, TreeItem* item)
{
    s.tree.Select(s.tree.Contains(item) ? item : nullptr);
    LoadAccountList(s);
}

void OnTreeClick(ManagerSession& s)
{
    LoadAccountList(s);
}

void OnTreeDblClk(ManagerSession& s)
{
    OnUpdateDomain(s);
    LoadAccountList(s);
}

void OnTreeKeyDown(ManagerSession& s, TreeKey key)
{
    switch (key) {
    case TreeKey::Insert:
        OnAddDomain(s);
        break;
    case TreeKey::Delete:
        OnDeleteDomain(s);
        break;
    case TreeKey::Enter:
        OnUpdateDomain(s);
        break;
    case TreeKey::Other:
        break;
    }
}

void OnTreeEndLabelEdit(ManagerSession& s, const std::string* text)
{
    RenameDomain(s, text);
}

bool IsCommandEnabled(const ManagerSession& s, int id)
{
    std::string selected = SelectedKind(s);
    for (const KindCommands& group : EnableTable()) {
        if (std::find(group.ids.begin(), group.ids.end(), id) != group.ids.end()) {
            return selected == group.kind;
        }
    }
    return true; // the document's commands, the set-up and the frame's own
}

std::string SelectedKind(const ManagerSession& s)
{
    const TreeItem* item = s.tree.Selected();
    return item ? item->text : std::string();
}

std::string SelectedParentText(const ManagerSession& s)
{
    const TreeItem* item = s.tree.Selected();
    return item && item->parent ? item->parent->text : std::string();
}
