// The mailing-list commands: the dialog's list stored and shown as a row,
// a selected list's keys deleted with its row.
#include "manager/core/listcommands.h"

#include <cstdio>
#include <vector>

#include "common/listdialog/listdialog.h"
#include "common/listrecord/listsettings.h"
#include "common/winaccount/messageport.h"
#include "platform/registry/registry.h"

namespace {

constexpr char kDeleteCaption[] = "mlist";

// The domain's "MList" node selected (not a domain itself); else the box.
bool KindNodeSelected(const ManagerSession& s, const char* caption)
{
    const TreeItem* item = s.tree.Selected();
    if (!item || !item->parent || item->parent->text == kDomainListsRoot || !item->parent->parent) {
        ManagerMessageBox("Select domain.", caption, MB_OK);
        return false;
    }
    return true;
}

void AppendListRow(ManagerSession& s, const std::string& name)
{
    CAccountRecord row;
    row.kind = kKindMList;
    row.name = name;
    if (s.doc.AppendRow(std::move(row))) {
        s.ui.FillAccountList(s.doc.RowCount());
    }
}

} // namespace

void OnAddMList(ManagerSession& s)
{
    if (!s.listDialog) {
        return;
    }
    std::string name = EditMailingList(*s.listDialog, ManagerMessagePort(), "");
    if (!name.empty()) {
        AppendListRow(s, name);
    }
}

void OnUpdateMList(ManagerSession& s)
{
    if (!s.listDialog || !KindNodeSelected(s, "account")) {
        return;
    }
    std::vector<int> selected = s.ui.SelectedRows();
    for (int pos : selected) {
        if (pos < 0 || pos >= s.doc.RowCount()) {
            continue;
        }
        std::string opened = s.doc.rows[pos].name;
        std::string stored = EditMailingList(*s.listDialog, ManagerMessagePort(), opened);
        s.ui.RefreshAccountRow(pos);
        if (!stored.empty() && stored != opened) {
            AppendListRow(s, stored); // a renamed list is a second list
        }
    }
}

void OnDeleteMList(ManagerSession& s)
{
    ManagerDocument& doc = s.doc;
    if (!KindNodeSelected(s, kDeleteCaption)) {
        return;
    }
    if (ManagerMessageBox("Deletion OK?", kDeleteCaption, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
        return;
    }
    std::vector<bool> selected(doc.rows.size(), false);
    for (int r : s.ui.SelectedRows()) {
        if (r >= 0 && r < doc.RowCount()) {
            selected[r] = true;
        }
    }
    const int n = doc.RowCount();
    std::vector<std::string> failed;
    s.ui.OpenProgress("Mailing list is deleted....");
    s.ui.SetProgressRange(static_cast<uint32_t>(n));
    s.ui.BeginWaitCursor();
    int pos = 0;
    for (int original = 0; original < n; ++original) {
        if (selected[original] && DeleteListKeys(doc.rows[pos].name) == ERROR_SUCCESS) {
            doc.RemoveRow(pos);
            s.ui.DeleteListItem(pos);
        } else {
            if (selected[original]) {
                failed.push_back(doc.rows[pos].name);
            }
            ++pos;
        }
        s.ui.SetProgressPos(static_cast<uint32_t>(original + 1));
        s.ui.PumpEvents();
    }
    s.ui.CloseProgress();
    s.ui.EndWaitCursor();
    for (const std::string& name : failed) {
        ManagerMessageBox("The mailing list \"" + name + "\" could not be deleted.", kDeleteCaption,
                          MB_OK | MB_ICONEXCLAMATION);
    }
}
