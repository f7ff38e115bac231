// LIST and LSUB: the cases of reference and pattern, the names shown, the
// subscription mark, and names refused.
#include "access/imap4/tests/mailbox_fixture.h"

namespace mailboxtest {
namespace {

// Each test starts from the same own and shared folders, runs a command through Lines() and
// compares the result with a whole vector, usually built by Named(), so a missing, extra or
// misplaced line fails the test.
class ListTest : public MailboxTest {
protected:
    void SetUp() override
    {
        MailboxTest::SetUp();
        // MakeFolder creates missing parents too, so "Work/Plans" also makes Work, which the
        // expected lists therefore contain. INBOX itself comes from the base SetUp.
        for (const char* f : {"INBOX/Old", "INBOX/Old/2019", "Work/Plans", "Work/Trips", "Wz", "Archive"}) {
            MakeFolder(base_ + f);
        }
        std::ofstream(base_ + "B00001.MSG") << "a maildrop file is no folder";
        std::ofstream(base_ + "INBOX/0000000001-100000.MSG") << "nor is a message";
        MakeFolder(base_ + ".zov-tmp-1"); // a dot-name is never a folder
        MakeFolder(base_ + "uid");        // nor a reserved name
        // Listing needs the shared root but not the write right, so the "#shared/" cases below run
        // with write off.
        UseSharedRoot(false);
        MakeFolder(shared_ + "news/local");
        MakeFolder(shared_ + "staff");
    }
    // Only the untagged lines, one string each.
    std::vector<std::string> Lines(const std::string& command, const std::string& args)
    {
        bool lsub = command == "LSUB" || command == "lsub";
        std::string got = Run(lsub ? Imap4CmdLsub : Imap4CmdList, command, args);
        // The tagged line is checked here, so callers compare untagged lines alone. It repeats the
        // command as it was typed, hence the caller's own spelling in the expected text.
        EXPECT_TRUE(got.ends_with("a1 OK " + command + " completed\r\n")) << args << ": " << got;
        std::vector<std::string> out;
        size_t start = 0;
        // Cuts the answer at each CRLF and steps two characters past it. The tagged line is cut
        // out as well, but it has no "* " in front and is dropped.
        for (size_t end; (end = got.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = got.substr(start, end - start);
            if (line.starts_with("* ")) {
                out.push_back(line);
            }
        }
        return out;
    }
};

// Builds the expected lines with an empty attribute list and "/" as delimiter. The vectors are
// compared element by element, so the names must be given in the order the handler sends them.
std::vector<std::string> Named(const std::string& command, std::initializer_list<const char*> names)
{
    std::vector<std::string> out;
    for (const char* n : names) {
        out.push_back("* " + command + " () \"/\" \"" + n + "\"");
    }
    return out;
}

TEST_F(ListTest, ReferenceAndPatternCases)
{
    struct Case {
        const char* args;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"\"\" *",
         Named("LIST", {"Archive", "INBOX", "INBOX/Old", "INBOX/Old/2019", "Work", "Work/Plans", "Work/Trips", "Wz"})},
        {"\"\" %", Named("LIST", {"Archive", "INBOX", "Work", "Wz"})},
        {"\"\" \"\"", {"* LIST () \"/\" \"\""}},
        {"\"\" INBOX/%", Named("LIST", {"INBOX/Old"})},
        {"\"\" inbox/*", Named("LIST", {"inbox/Old", "inbox/Old/2019"})},
        {"\"\" inbox", Named("LIST", {"INBOX"})},
        {"\"\" W*", Named("LIST", {"Work", "Work/Plans", "Work/Trips", "Wz"})},
        {"\"\" W%", Named("LIST", {"Work", "Wz"})},
        {"\"\" Work/P%", Named("LIST", {"Work/Plans"})},
        // "*" matches within its level; below a match everything is listed.
        {"\"\" *s", {}},
        {"\"\" A*e", Named("LIST", {"Archive"})},
        {"\"\" Missing/*", {}},
        {"\"\" Nothing*", {}},
        {"/ %", Named("LIST", {"Archive", "INBOX", "Work", "Wz"})},
        {"Work/ %", Named("LIST", {"Plans", "Trips"})},
        {"Work/ *", Named("LIST", {"Plans", "Trips"})},
        {"INBOX/ *", Named("LIST", {"Old", "Old/2019"})},
        {"\"\" #shared/%", Named("LIST", {"#shared/news", "#shared/staff"})},
        {"\"\" #shared/*", Named("LIST", {"#shared/news", "#shared/news/local", "#shared/staff"})},
        {"#shared/ %", Named("LIST", {"#shared/news", "#shared/staff"})},
        {"#shared/ news/%", Named("LIST", {"#shared/news/local"})},
        {"#shared/news/ *", Named("LIST", {"#shared/news/local"})},
        {"{0}\r\n {1}\r\n%", Named("LIST", {"Archive", "INBOX", "Work", "Wz"})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lines("LIST", c.args), c.lines) << c.args;
    }
}

TEST_F(ListTest, WithoutSharedRootTheSharedPrefixIsAnOwnName)
{
    // SetUp has set the shared root, so it is cleared here, and the folder is made in the user's
    // own directory. The prefix then acts like an own parent folder: shown when it is part of the
    // pattern, left out when it is the reference.
    s_.szSharedRoot.clear();
    MakeFolder(base_ + "#shared/mine");
    EXPECT_EQ(Lines("LIST", "\"\" #shared/%"), Named("LIST", {"#shared/mine"}));
    EXPECT_EQ(Lines("LIST", "#shared/ %"), Named("LIST", {"mine"}));
}

TEST_F(ListTest, LsubLeavesOutUnsubscribedFoldersAndWhatIsBelowThem)
{
    // The hidden attribute is the unsubscribed mark. Marking Work also takes Plans and Trips out
    // of LSUB, though they carry no mark themselves; marking 2019 leaves its parent INBOX/Old
    // listed.
    ASSERT_TRUE(SetFileAttributes((base_ + "Work").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributes((base_ + "INBOX/Old/2019").c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(Lines("LSUB", "\"\" *"), Named("LSUB", {"Archive", "INBOX", "INBOX/Old", "Wz"}));
    // LIST ignores the mark, so Work is still there.
    EXPECT_EQ(Lines("LIST", "\"\" %"), Named("LIST", {"Archive", "INBOX", "Work", "Wz"}));
    // The command is echoed as written.
    EXPECT_EQ(Lines("lsub", "\"\" %").front(), "* lsub () \"/\" \"Archive\"");
}

TEST_F(ListTest, NamesNoCommandCouldReachAreNotListed)
{
    // A backslash counts as "/" in a name; the others are refused as names.
    for (const char* f : {"back\\slash", "quo\"te", "a:b", "ctl\x01"}) {
        // Made directly on disk, which gets round the name check that CREATE would apply.
        MakeFolder(base_ + f);
    }
    EXPECT_EQ(Lines("LIST", "\"\" %"), Named("LIST", {"Archive", "INBOX", "Work", "Wz"}));
}

TEST_F(ListTest, RefusedNamesAndArguments)
{
    struct Case {
        const char* args;
        const char* reply;
    };
    // A bad name gives NO; a wrong number of arguments or a wildcard in the reference gives BAD. A
    // wildcard followed by a further level, as in "%/Plans", counts as a bad name.
    const Case cases[] = {
        {"\"\" ../*", "a1 NO LIST failed\r\n"},           {"../ *", "a1 NO LIST failed\r\n"},
        {"Work/../ *", "a1 NO LIST failed\r\n"},          {"\"\" /*", "a1 NO LIST failed\r\n"},
        {"\"\" %/Plans", "a1 NO LIST failed\r\n"},        {"\"\" */x", "a1 NO LIST failed\r\n"},
        {"\"\" Work//%", "a1 NO LIST failed\r\n"},        {"\"\" .zov*", "a1 NO LIST failed\r\n"},
        {"\"\" INBOX/uid", "a1 NO LIST failed\r\n"},      {"\"\"", "a1 BAD LIST illegal argument\r\n"},
        {"\"\" * x", "a1 BAD LIST illegal argument\r\n"}, {"* *", "a1 BAD LIST illegal argument\r\n"},
    };
    for (const Case& c : cases) {
        // Uses Run instead of Lines so that an untagged line sent before the refusal would fail
        // the comparison.
        EXPECT_EQ(Run(Imap4CmdList, "LIST", c.args), c.reply) << c.args;
    }
    // The arguments are valid ones, so the refusal can come from the session state alone.
    s_.nState = kImap4Connected;
    EXPECT_EQ(Run(Imap4CmdLsub, "LSUB", "\"\" *"), "a1 NO Command unrecognized: LSUB\r\n");
}

} // namespace
} // namespace mailboxtest
