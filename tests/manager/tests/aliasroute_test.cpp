// Aliases made by the account manager's core steer the mail the delivery
// agent creates itself: zovds -debug forwards entries written as the SMTP
// receiver writes them, the forward's address is mapped by the aliases (an
// exact one to a local account, a wildcard that carries the local part
// over to a remote domain's sink on loopback), and deleting the first of
// two matching aliases switches the route.
#include "tests/lists/tests/lists-e2e.h"

#include <map>

#include "common/aliasrecord/aliasrecord.h"
#include "common/winaccount/messageport.h"
#include "manager/core/aliascommands.h"
#include "manager/core/tests/fakeui.h"

namespace {

using namespace listse2e;

class AliasRouteTest : public ListsE2ETest {
protected:
    // dom1.test local, every other domain at the sink.
    void Configure()
    {
        ConfigureLists(1);
        Reg({"set", kSuiteKey, "DomainNamesAreLocal", "names", "dom1.test"});
        Net({"group", "add", "dom1.test", "--comment", "dom1.test"});
    }
    // The envelope recipients and Subject of each message the sink took.
    std::vector<std::string> AtSink()
    {
        std::vector<std::string> seen;
        for (const Mail& m : SinkMail()) {
            std::string to;
            for (const std::string& r : m.envelopeTo) {
                to += r + " ";
            }
            seen.push_back(to + m.Get("Subject"));
        }
        return seen;
    }
    void Forwarder(const std::string& name, const std::string& to)
    {
        User(name, "dom1.test");
        WriteFile(Inbox(name) + "NQT.CTL", "[AutoForward]\r\nForwardTo=" + to + "\r\n[Delivery]\r\nDiscard=yes\r\n");
    }
    void Send(const std::string& name, const std::string& to)
    {
        sent_[name] = Message(name, "postbox@dom1.test", to);
        Entry(name, "postbox@dom1.test", {to}, sent_[name]);
    }
    // The Subject of every stored message of `user`, read by Python's email.
    std::vector<std::string> Subjects(const std::string& user)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", kParseMail, "--transmission"};
        for (const std::string& f : Files(Inbox(user))) {
            argv.push_back(Inbox(user) + f);
        }
        std::vector<std::string> subjects;
        if (argv.size() == 3) {
            return subjects;
        }
        Result r = Run(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            size_t tab = line.find('\t');
            subjects.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
        }
        return subjects;
    }
    // Deletes the alias of key `keyName` as the "Delete Aliases" command of
    // the dom1.test node does it.
    void DeleteAlias(const std::string& keyName)
    {
        FakeManagerUi ui;
        FakeAccountModeDialog setup;
        RecordingMessagePort boxes(IDOK);
        SetManagerMessagePort(&boxes);
        ManagerSession s(ui, setup);
        ASSERT_TRUE(s.doc.AppendDomain("dom1.test"));
        TreeItem* root = s.tree.Append(nullptr, kDomainListsRoot, 0, 1);
        TreeItem* domain = s.tree.Append(root, "dom1.test", 5, 5);
        s.tree.Append(domain, kKindUser, 6, 7);
        s.tree.Select(s.tree.Append(domain, kKindAliases, 6, 7));
        int position = 0, count = 0, total = 0, more = 0;
        do {
            GetAliasesList(s.doc.FindNode("dom1.test", kKindAliases), s.doc, nullptr, &position, &count, &total, &more);
        } while (more);
        for (int r = 0; r < s.doc.RowCount(); ++r) {
            if (s.doc.rows[r].password == keyName) {
                ui.selectedRows.push_back(r);
            }
        }
        ASSERT_EQ(ui.selectedRows.size(), 1u);
        OnDeleteAliases(s);
        SetManagerMessagePort(nullptr);
        EXPECT_EQ(boxes.boxes().size(), 1u); // "Deletion OK?" alone
    }

    std::map<std::string, std::string> sent_;
};

TEST_F(AliasRouteTest, ForwardsFollowTheAliasesAndADeleteSwitchesTheRoute)
{
    Configure();
    User("postbox", "dom1.test");
    User("carol", "dom1.test");
    Forwarder("alice", "fwd@dom1.test");
    Forwarder("frank", "salesbob@dom1.test");
    Forwarder("gina", "switch@dom1.test");

    std::string keys[4];
    ASSERT_TRUE(WriteAlias(&keys[0], "fwd@dom1.test", "carol@dom1.test"));
    ASSERT_TRUE(WriteAlias(&keys[1], "sales*@dom1.test", "*@dom2.test"));
    ASSERT_TRUE(WriteAlias(&keys[2], "switch@dom1.test", "carol@dom1.test"));
    ASSERT_TRUE(WriteAlias(&keys[3], "sw*@DOM1.test", "bob@dom2.test"));
    EXPECT_EQ(keys[3], "00000004");

    Send("E0000000001", "alice@dom1.test");
    Send("E0000000002", "frank@dom1.test");
    Send("E0000000003", "gina@dom1.test");
    auto agent = Start({kZovds, "-debug"}, "agent");
    ASSERT_TRUE(WaitFor([&] { return QueueEmpty() && Files(Inbox("carol")).size() == 2 && SinkCount() == 1; }, 120))
        << Output("agent");
    EXPECT_EQ(Subjects("carol"), (std::vector<std::string>{"entry E0000000001", "entry E0000000003"}));
    // "salesbob" went on to bob@dom2.test, the local part carried over.
    EXPECT_EQ(AtSink(), std::vector<std::string>{"bob@dom2.test entry E0000000002"});
    EXPECT_EQ(ReadFile(Inbox("carol") + "E0000000001-T001.MSG"), sent_["E0000000001"]);

    // Without the first matching alias the second one routes gina's forward.
    DeleteAlias(keys[2]);
    Send("E0000000004", "gina@dom1.test");
    Ring();
    ASSERT_TRUE(WaitFor([&] { return QueueEmpty() && SinkCount() == 2; }, 120)) << Output("agent");
    Interrupt(*agent);
    EXPECT_EQ(AtSink(),
              (std::vector<std::string>{"bob@dom2.test entry E0000000002", "bob@dom2.test entry E0000000004"}));
    EXPECT_EQ(Files(Inbox("carol")).size(), 2u);
    for (const char* user : {"alice", "frank", "gina"}) {
        EXPECT_TRUE(Files(Inbox(user)).empty()) << user; // Discard: the owner keeps none
    }
}

} // namespace
