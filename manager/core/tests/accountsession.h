// A session of the account manager's core over a private root for the
// account view's tests: the mail group, domains in the document, the tree
// and the store, a kind node selected, the boxes recorded, and zovnet to
// read the store back.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/accountmode/accountmode.h"
#include "common/editreg/registryroot.h"
#include "common/mailboxdir/mailboxdir.h"
#include "common/winaccount/messageport.h"
#include "common/winaccount/winaccount.h"
#include "manager/core/session.h"
#include "manager/core/tests/fakeui.h"
#include "tests/support/netfixture.h"

class AccountSessionTest : public ManagerCoreTest {
protected:
    void SetUp() override
    {
        ManagerCoreTest::SetUp();
        R = root_.path();
        RegEnsureKey(nullptr, MAILBOX_SETTINGS_KEY);
        RegEnsureKey(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber");
        ASSERT_EQ(AddLocalGroup(nullptr, kDefaultMailGroup, kDefaultMailGroupComment), 0u);
        s.doc.membership = "";
        s.doc.mailGroup = kDefaultMailGroup;
        root = s.tree.Append(nullptr, kDomainListsRoot, 0, 1);
        SetManagerMessagePort(&port);
    }
    void TearDown() override { SetManagerMessagePort(nullptr); }

    // A domain in the document, the tree and the store (its group).
    void AddDomain(const std::string& name)
    {
        ASSERT_TRUE(s.doc.AppendDomain(name));
        TreeItem* d = s.tree.Append(root, name, 5, 5);
        for (const char* kind : {kKindUser, kKindAliases, kKindMList}) {
            s.tree.Append(d, kind, 6, 7);
        }
        AddDomainGroup(nullptr, name.c_str());
    }
    void Select(const std::string& domain, const std::string& kind = kKindUser)
    {
        TreeItem* d = s.tree.FindChildItem(root, domain);
        ASSERT_NE(d, nullptr);
        s.tree.Select(kind.empty() ? d : s.tree.FindChildItem(d, kind));
    }
    // A mail account in the store (home below the root), in `groups`.
    void AddAccount(const std::string& name, const std::string& password, const std::vector<std::string>& groups)
    {
        std::string list = kDefaultMailGroup;
        for (const std::string& g : groups) {
            list += "," + g;
        }
        ASSERT_EQ(AddWinUser(nullptr, "", HomeOf(name).c_str(), name.c_str(), password.c_str(), list.c_str()), 0u);
    }
    std::string HomeOf(const std::string& name) const { return R + "/home/" + name; }
    // The default template: the mailbox in the home directory.
    std::string MailboxOf(const std::string& name) const { return HomeOf(name) + "/INETMAIL/INBOX/"; }

    std::vector<std::string> Boxes()
    {
        std::vector<std::string> texts;
        for (const auto& b : port.boxes()) {
            texts.push_back(b.text);
        }
        return texts;
    }
    std::vector<std::string> Captions()
    {
        std::vector<std::string> captions;
        for (const auto& b : port.boxes()) {
            captions.push_back(b.caption);
        }
        return captions;
    }
    void ClearBoxes() { port = RecordingMessagePort(answer); }

    // Names of a zovnet listing, one a line.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    static std::vector<std::string> Members(const std::string& group) { return Lines(Zovnet({"group", "members", group})); }
    // The groups of `zovnet user info`, or "<none>" for no such account.
    static std::string GroupsOf(const std::string& name)
    {
        int exit = 0;
        std::string info = Zovnet({"user", "info", name}, &exit);
        return exit == 0 ? InfoField(info, "groups") : "<none>";
    }
    // The status `zovnet logon` prints for a batch logon with `password`.
    static std::string Logon(const std::string& name, const std::string& password)
    {
        std::string cmd = std::string("printf '%s\\n' '") + password + "' | '" + ZOV_BIN_DIR + "/zovnet' logon '" +
                          name + "' 2>/dev/null";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
                out.append(buf, n);
            }
            pclose(p);
        }
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

    std::string R;
    FakeManagerUi ui;
    FakeAccountModeDialog setup;
    ManagerSession s{ui, setup};
    TreeItem* root = nullptr;
    int answer = IDOK;
    RecordingMessagePort port{IDOK};
};
