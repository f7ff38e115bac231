// STATUS and NAMESPACE: the fixed item order, a folder that does not
// exist, the selected folder left as it was, the name as atom or quoted.
#include "access/imap4/tests/mailbox_fixture.h"

namespace mailboxtest {
namespace {

// Work holds one recent message, one seen and one without flags, which yields the numbers used
// below: MESSAGES 3, RECENT 1, UNSEEN 2 and, after UID 9, UIDNEXT 10.
class StatusTest : public MailboxTest {
protected:
    void SetUp() override
    {
        MailboxTest::SetUp();
        MakeFolder(base_ + "Work");
        AddMessage("Work", 4, "100000");
        AddMessage("Work", 6, "000010");
        AddMessage("Work", 9, "000000");
    }
};

TEST_F(StatusTest, ItemsInFixedOrderWithCase)
{
    FILETIME created{};
    // The expected UIDVALIDITY is the low half of the folder's creation time, with 1 in place of 0
    // because IMAP requires a nonzero value.
    ASSERT_TRUE(GetFileTimes((base_ + "Work").c_str(), &created, nullptr, nullptr));
    std::uint32_t low = created.dwLowDateTime ? created.dwLowDateTime : 1;
    std::string validity = std::to_string(low);
    struct Case {
        const char* args;
        std::string line;
    };
    // Items come back in one order whatever order was asked for. Item names are case-sensitive, so
    // "messages" is dropped like an unknown item, and a list with nothing known left gives "()". A
    // single item may stand without parentheses, and quotes are not echoed if the name does not
    // need them.
    const std::vector<Case> cases = {
        {"Work (UNSEEN MESSAGES)", "* STATUS Work (MESSAGES 3 UNSEEN 2)"},
        {"Work (UIDVALIDITY UIDNEXT RECENT MESSAGES UNSEEN)",
         "* STATUS Work (MESSAGES 3 RECENT 1 UIDNEXT 10 UIDVALIDITY " + validity + " UNSEEN 2)"},
        {"Work (messages UIDNEXT)", "* STATUS Work (UIDNEXT 10)"},
        {"Work (X-UNKNOWN)", "* STATUS Work ()"},
        {"Work UIDNEXT", "* STATUS Work (UIDNEXT 10)"},
        {"\"Work\" (MESSAGES)", "* STATUS Work (MESSAGES 3)"},
        {"work (MESSAGES)", "* STATUS work (MESSAGES 3)"}, // echoed as written
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(Imap4CmdStatus, "STATUS", c.args), c.line + "\r\na1 OK STATUS completed\r\n") << c.args;
    }
}

TEST_F(StatusTest, MissingFolderGivesZerosAndTheSessionsUidValidity)
{
    // An arbitrary value that can be recognised in the answer. With no folder to count, the
    // numbers are 0 and UIDNEXT is 1.
    s_.nUidValidity = 777;
    EXPECT_EQ(Run(Imap4CmdStatus, "STATUS", "\"No Such\" (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)"),
              "* STATUS \"No Such\" (MESSAGES 0 RECENT 0 UIDNEXT 1 UIDVALIDITY 777 UNSEEN 0)\r\n"
              "a1 OK STATUS completed\r\n");
    // Asking about a folder must not create it.
    EXPECT_FALSE(std::filesystem::exists(base_ + "No Such"));
}

TEST_F(StatusTest, SelectedFolderAndItsUidValidityStay)
{
    MakeFolder(base_ + "Other");
    Run(Imap4CmdSelect, "SELECT", "Other");
    // Other is empty and Work has three messages, so the checks can tell which folder each session
    // field describes: Uids still belongs to Other, nExists to Work.
    std::uint32_t validity = s_.nUidValidity;
    std::string got = Run(Imap4CmdStatus, "STATUS", "Work (MESSAGES UIDVALIDITY)");
    EXPECT_EQ(s_.szFolder, base_ + "Other");
    EXPECT_EQ(s_.nUidValidity, validity);
    EXPECT_TRUE(s_.Uids.empty());
    EXPECT_EQ(s_.nExists, 3u) << "the counts are the last folder counted";
}

TEST_F(StatusTest, RefusedArgumentsAndNames)
{
    struct Case {
        const char* args;
        const char* reply;
    };
    // Malformed arguments give BAD; well-formed ones with a name that is refused give NO.
    const Case cases[] = {
        {"Work", "a1 BAD STATUS illegal argument\r\n"},
        {"Work (MESSAGES", "a1 BAD STATUS illegal argument\r\n"},
        {"Work (MESSAGES) x", "a1 BAD STATUS illegal argument\r\n"},
        {"../Work (MESSAGES)", "a1 NO STATUS failed\r\n"},
        {"INBOX/uid (MESSAGES)", "a1 NO STATUS failed\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(Imap4CmdStatus, "STATUS", c.args), c.reply) << c.args;
    }
    // These arguments succeed in the logged-on state, so only the state is at issue.
    s_.nState = kImap4Connected;
    EXPECT_EQ(Run(Imap4CmdStatus, "STATUS", "Work (MESSAGES)"), "a1 NO Command unrecognized: STATUS\r\n");
}

TEST_F(StatusTest, Namespace)
{
    EXPECT_EQ(Run(Imap4CmdNamespace, "NAMESPACE", ""),
              "* NAMESPACE ((\"\" \"/\")) NIL NIL\r\na1 OK NAMESPACE completed\r\n");
    UseSharedRoot(false);
    // The three places are personal, other users' and shared namespaces. The shared one appears as
    // soon as a shared root is set, even without the write right.
    EXPECT_EQ(Run(Imap4CmdNamespace, "namespace", ""),
              "* NAMESPACE ((\"\" \"/\")) NIL ((\"#shared/\" \"/\"))\r\na1 OK namespace completed\r\n");
    s_.nState = kImap4Connected;
    EXPECT_EQ(Run(Imap4CmdNamespace, "NAMESPACE", ""), "a1 NO Command unrecognized: NAMESPACE\r\n");
}

} // namespace
} // namespace mailboxtest
