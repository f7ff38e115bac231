// Drives the account manager's core the way its window does, with the
// scripted front end: the document made with the set-up, the domain tree
// loaded, a kind node selected as a click selects it, and the domain and
// account commands answered by scripted dialogs and a recording box port.
// The dialogs' own fields cut what is typed at their limits; this reaches
// the core's checks with any text.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/winaccount/messageport.h"
#include "manager/core/accountcommands.h"
#include "manager/core/domaincommands.h"
#include "manager/core/tests/fakeui.h"
#include "manager/core/treeview.h"

namespace managere2e {

class ManagerDriver {
public:
    explicit ManagerDriver(int boxAnswer = IDOK) : boxes_(std::make_unique<RecordingMessagePort>(boxAnswer))
    {
        SetManagerMessagePort(boxes_.get());
    }
    ~ManagerDriver() { SetManagerMessagePort(nullptr); }
    ManagerDriver(const ManagerDriver&) = delete;
    ManagerDriver& operator=(const ManagerDriver&) = delete;

    // The document with the set-up's dialog answered OK as shown, and the
    // tree of DomainNamesAreLocal.
    void Open()
    {
        setup.script.answers.push_back([](AccountModeValues&) { return true; });
        session = std::make_unique<ManagerSession>(ui, setup);
        ConstructDocument(*session);
        LoadDomainTree(*session, nullptr);
    }
    ManagerSession& S() { return *session; }

    // The item of `domain` (and of its kind node `kind` when given), or null.
    TreeItem* Item(const std::string& domain, const std::string& kind = "")
    {
        TreeItem* root = session->tree.FindChildItem(nullptr, kDomainListsRoot);
        TreeItem* d = root ? session->tree.FindChildItem(root, domain) : nullptr;
        return d && !kind.empty() ? session->tree.FindChildItem(d, kind) : d;
    }
    // Selects an item as a click does: the flag armed, then the change.
    void Select(TreeItem* item)
    {
        ASSERT_NE(item, nullptr);
        OnTreeSelChanging(*session);
        session->tree.Select(item);
        OnTreeSelChanged(*session, item);
    }

    // "Add domain" with the dialog answered by `edit` (then OK).
    void AddDomain(const std::function<void(DomainDialogValues&)>& edit)
    {
        ui.domainDialog.answers.push_back([edit](DomainDialogValues& v) {
            edit(v);
            return true;
        });
        OnAddDomain(*session);
        ui.domainDialog.answers.clear();
    }
    // "Add user" on the selected "User" node.
    void AddAccount(const std::function<void(AccountDialogValues&)>& edit)
    {
        ui.accountDialog.answers.push_back([edit](AccountDialogValues& v) {
            edit(v);
            return true;
        });
        OnAddUser(*session);
        ui.accountDialog.answers.clear();
    }
    // "Update user" on row `row`.
    void UpdateAccount(int row, const std::function<void(AccountDialogValues&)>& edit)
    {
        ui.selectedRows = {row};
        ui.accountDialog.answers.push_back([edit](AccountDialogValues& v) {
            edit(v);
            return true;
        });
        OnUpdateUser(*session);
        ui.accountDialog.answers.clear();
    }
    // The row of `name` (exact), or -1.
    int Row(const std::string& name) const
    {
        for (size_t r = 0; r < session->doc.rows.size(); ++r) {
            if (session->doc.rows[r].name == name) {
                return static_cast<int>(r);
            }
        }
        return -1;
    }

    // The texts of the boxes shown since the last call, "caption: text" each.
    std::vector<std::string> TakeBoxes()
    {
        std::vector<std::string> out;
        const auto& all = boxes_->boxes();
        for (size_t i = seen_; i < all.size(); ++i) {
            out.push_back(all[i].caption + ": " + all[i].text);
        }
        seen_ = all.size();
        return out;
    }

    FakeManagerUi ui;
    FakeAccountModeDialog setup;
    std::unique_ptr<ManagerSession> session;

private:
    std::unique_ptr<RecordingMessagePort> boxes_;
    size_t seen_ = 0;
};

} // namespace managere2e
