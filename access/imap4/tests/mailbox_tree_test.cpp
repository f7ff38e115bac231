// CREATE, DELETE, RENAME, SUBSCRIBE and UNSUBSCRIBE: the folder tree, the
// replies of each failure, the rights on shared folders, and names that
// must never reach outside the mailbox tree.
#include <unistd.h>

#include "access/imap4/tests/mailbox_fixture.h"

namespace mailboxtest {
namespace {

// Each test sends commands through the handlers and then looks at the directories themselves,
// because a reply alone does not tell what happened to the tree.
class TreeTest : public MailboxTest {};

TEST_F(TreeTest, CreateMakesSuperiorsAndRefusesWhatExists)
{
    EXPECT_EQ(Run(Imap4CmdCreate, "create", "a/b/c"), "a1 OK create completed\r\n");
    EXPECT_TRUE(IsDir(base_ + "a/b/c"));
    // A trailing "/" is accepted and does not become part of the name.
    EXPECT_EQ(Run(Imap4CmdCreate, "CREATE", "a/b/d/"), "a1 OK CREATE completed\r\n");
    EXPECT_TRUE(IsDir(base_ + "a/b/d"));
    // Tested for equality, so that a hidden bit, the unsubscribed mark, would fail it.
    EXPECT_EQ(GetFileAttributes((base_ + "a/b/d").c_str()), FILE_ATTRIBUTE_DIRECTORY) << "new folders are subscribed";
    EXPECT_EQ(Run(Imap4CmdCreate, "CREATE", "a/b"), "a1 NO [TRYCREATE] a/b failed\r\n");
    // A case-sensitive file system would accept A/B beside a/b, so the refusal has to come from a
    // lookup that ignores case.
    EXPECT_EQ(Run(Imap4CmdCreate, "CREATE", "A/B"), "a1 NO [TRYCREATE] A/B failed\r\n") << "another case";
    EXPECT_EQ(Run(Imap4CmdCreate, "CREATE", "inbox"), "a1 NO [TRYCREATE] inbox failed\r\n");
    // The new folder goes below the existing INBOX; no second directory "Inbox" is made.
    EXPECT_EQ(Run(Imap4CmdCreate, "CREATE", "Inbox/Old"), "a1 OK CREATE completed\r\n");
    EXPECT_TRUE(IsDir(base_ + "INBOX/Old"));
    // The alias reaches INBOX.
    EXPECT_EQ(Run(Imap4CmdCreate, "CREATE", "&U9dP4TDIMOwwpA-/New"), "a1 OK CREATE completed\r\n");
    EXPECT_TRUE(IsDir(base_ + "INBOX/New"));
}

TEST_F(TreeTest, DeleteTakesOnlyEmptyFoldersAndNeverInbox)
{
    MakeFolder(base_ + "Full");
    AddMessage("Full", 1, "000000");
    std::ofstream(base_ + "Full/uid") << "2";
    MakeFolder(base_ + "Parent/Child");
    MakeFolder(base_ + "Empty");
    // A folder that holds nothing but its uid file still counts as empty and can be deleted.
    std::ofstream(base_ + "Empty/uid") << "7";
    struct Case {
        const char* name;
        const char* reply;
    };
    // The order matters: Parent is tried while Child still exists, and Child is deleted last.
    // INBOX is empty in this test, so it is refused for its name and not for its contents.
    const Case cases[] = {
        {"Full", "a1 NO DELETE failed\r\n"},      {"Parent", "a1 NO DELETE failed\r\n"},
        {"inbox", "a1 NO DELETE failed\r\n"},     {"INBOX", "a1 NO DELETE failed\r\n"},
        {"Missing", "a1 NO DELETE failed\r\n"},   {"&U9dP4TDIMOwwpA-", "a1 NO DELETE failed\r\n"},
        {"Empty", "a1 OK DELETE successful\r\n"}, {"Parent/Child", "a1 OK DELETE successful\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(Imap4CmdDelete, "DELETE", c.name), c.reply) << c.name;
    }
    // A refused DELETE must leave everything in place, including the uid file, which may go only
    // together with the folder.
    EXPECT_TRUE(std::filesystem::exists(base_ + "Full/0000000001-000000.MSG"));
    EXPECT_TRUE(std::filesystem::exists(base_ + "Full/uid")) << "kept while messages remain";
    EXPECT_TRUE(IsDir(base_ + "INBOX"));
    EXPECT_FALSE(IsDir(base_ + "Empty"));
    EXPECT_FALSE(IsDir(base_ + "Parent/Child"));
}

TEST_F(TreeTest, RenameInboxTakesMessagesAndSubfoldersAndLeavesAnEmptyInbox)
{
    // Two messages with different flags and a subfolder, to see that file names, and with them
    // UIDs and flags, survive the move.
    AddMessage("INBOX", 1, "100000");
    AddMessage("INBOX", 2, "000010");
    MakeFolder(base_ + "INBOX/Old");
    EXPECT_EQ(Run(Imap4CmdRename, "RENAME", "inbox Archive"), "a1 OK RENAME successful\r\n");
    EXPECT_TRUE(std::filesystem::exists(base_ + "Archive/0000000001-100000.MSG"));
    EXPECT_TRUE(std::filesystem::exists(base_ + "Archive/0000000002-000010.MSG"));
    EXPECT_TRUE(IsDir(base_ + "Archive/Old"));
    // An ASSERT, because is_empty throws on a missing directory. Finding INBOX here shows that it
    // was made again or kept after its contents moved.
    ASSERT_TRUE(IsDir(base_ + "INBOX"));
    EXPECT_TRUE(std::filesystem::is_empty(base_ + "INBOX"));
}

TEST_F(TreeTest, RenameForms)
{
    MakeFolder(base_ + "One");
    MakeFolder(base_ + "Two");
    struct Case {
        const char* args;
        const char* reply;
    };
    // The rows build on one another. The refused ones must leave One where it is, since the
    // seventh row renames it to "Three Four" and the eighth moves that to Deep/Five, creating Deep
    // on the way. The literal's 10 is the length of "Three Four" with its space.
    const Case cases[] = {
        {"One", "a1 BAD RENAME illegal argument\r\n"},
        {"One Two extra", "a1 BAD RENAME illegal argument\r\n"},
        {"One two", "a1 NO RENAME fails\r\n"}, // exists in another case
        {"Missing New", "a1 NO RENAME fails\r\n"},
        {"One One/Inside", "a1 NO RENAME fails\r\n"}, // into itself
        {"One ../One", "a1 NO RENAME fails\r\n"},
        {"One \"Three Four\"", "a1 OK RENAME successful\r\n"},
        {"{10}\r\nThree Four Deep/Five", "a1 OK RENAME successful\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(Imap4CmdRename, "RENAME", c.args), c.reply) << c.args;
    }
    // Two was the target of a refused rename and must still be there, while One has moved away.
    EXPECT_FALSE(IsDir(base_ + "One"));
    EXPECT_TRUE(IsDir(base_ + "Deep/Five"));
    EXPECT_TRUE(IsDir(base_ + "Two"));
}

TEST_F(TreeTest, SubscriptionMarksAndAcceptsMissingFolders)
{
    MakeFolder(base_ + "News");
    EXPECT_EQ(Run(Imap4CmdUnsubscribe, "UNSUBSCRIBE", "News"), "a1 OK UNSUBSCRIBE completed\r\n");
    // Unsubscribing adds the hidden bit and leaves the folder in place; subscribing takes the bit
    // away again.
    EXPECT_EQ(GetFileAttributes((base_ + "News").c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(Run(Imap4CmdSubscribe, "subscribe", "News"), "a1 OK subscribe completed\r\n");
    EXPECT_EQ(GetFileAttributes((base_ + "News").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    // A missing folder is answered with OK, but nothing is created for it. A name that is not
    // allowed still gets NO, as the last check shows.
    EXPECT_EQ(Run(Imap4CmdUnsubscribe, "UNSUBSCRIBE", "Missing"), "a1 OK UNSUBSCRIBE completed\r\n");
    EXPECT_FALSE(std::filesystem::exists(base_ + "Missing"));
    EXPECT_EQ(Run(Imap4CmdSubscribe, "SUBSCRIBE", "a/../b"), "a1 NO SUBSCRIBE failed\r\n");
}

TEST_F(TreeTest, SharedFoldersNeedTheWriteRight)
{
    UseSharedRoot(false);
    MakeFolder(shared_ + "news");
    struct Case {
        Imap4Handler handler;
        const char* command;
        const char* args;
        const char* reply;
    };
    // CREATE and DELETE repeat the name in the refusal, the other commands do not. RENAME needs
    // the right for its target too: INBOX is the user's own, and the row is still refused.
    const Case cases[] = {
        {Imap4CmdCreate, "CREATE", "#shared/new", "a1 NO CREATE \"#shared/new\" doesn't have right\r\n"},
        {Imap4CmdDelete, "DELETE", "#shared/news", "a1 NO DELETE \"#shared/news\" doesn't have right\r\n"},
        {Imap4CmdRename, "RENAME", "#shared/news #shared/old", "a1 NO RENAME doesn't have right\r\n"},
        {Imap4CmdRename, "RENAME", "INBOX #shared/inbox", "a1 NO RENAME doesn't have right\r\n"},
        {Imap4CmdSubscribe, "SUBSCRIBE", "#shared/news", "a1 NO SUBSCRIBE doesn't have right\r\n"},
        {Imap4CmdUnsubscribe, "UNSUBSCRIBE", "#shared/news", "a1 NO UNSUBSCRIBE doesn't have right\r\n"},
    };
    // Taken after the folders are made, so the later comparison shows any path the refused
    // commands added, removed or renamed.
    std::vector<std::string> before = Tree();
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.handler, c.command, c.args), c.reply) << c.command << " " << c.args;
    }
    EXPECT_EQ(Tree(), before);

    // The same session with the right granted: the earlier refusals depended on this flag.
    s_.bSharedWrite = true;
    EXPECT_EQ(Run(Imap4CmdCreate, "CREATE", "#shared/new/sub"), "a1 OK CREATE completed\r\n");
    EXPECT_TRUE(IsDir(shared_ + "new/sub"));
    // Moving a folder from the shared tree to the user's own fails even with the write right. It
    // must leave news in place, because the next command renames it.
    EXPECT_EQ(Run(Imap4CmdRename, "RENAME", "#shared/news Local"), "a1 NO RENAME fails\r\n");
    EXPECT_EQ(Run(Imap4CmdRename, "RENAME", "#shared/news #shared/old"), "a1 OK RENAME successful\r\n");
    EXPECT_TRUE(IsDir(shared_ + "old"));
    EXPECT_EQ(Run(Imap4CmdDelete, "DELETE", "#shared/old"), "a1 OK DELETE successful\r\n");
    EXPECT_FALSE(IsDir(shared_ + "old"));
}

// Names that must not become paths: each command refuses them with its
// failure text and nothing below the root changes.
TEST_F(TreeTest, BadNamesChangeNothing)
{
    MakeFolder(root_.path() + "/outside");
    MakeFolder(base_ + "Work");
    // The link's target lies outside the mailbox directory but below the test root, so Tree()
    // would also show a folder made through the link.
    ASSERT_EQ(::symlink((root_.path() + "/outside").c_str(), (base_ + "link").c_str()), 0);
    // The explicit length keeps the zero byte inside "a\0b"; built from a plain C string the name
    // would be just "a". The 300 characters exceed the usual limit of 255 for one file name, and
    // "..\\outside" matters because a backslash counts as "/".
    const std::string names[] = {
        "..",
        "a/../b",
        "/x",
        "a//b",
        std::string("a\0b", 3),
        ".hidden",
        "Work/.x",
        std::string(300, 'n'),
        "INBOX/uid",
        "uid",
        "imap.idx",
        "$LockFile",
        "link",
        "link/sub",
        "..\\outside",
        "a:b",
        "\"\"",
        "",
    };
    // A literal states its length in front, so names with spaces, quotes or a zero byte reach the
    // handler whole. The entry of two quote characters therefore arrives as exactly those two
    // characters, and the last entry becomes "{0}", an empty name.
    auto literal = [](const std::string& name) { return "{" + std::to_string(name.size()) + "}\r\n" + name; };
    std::vector<std::string> before = Tree();
    for (const std::string& name : names) {
        std::string arg = literal(name);
        // Compares the first six characters, "a1 NO ", because the rest of a CREATE refusal can
        // vary with the name.
        EXPECT_EQ(Run(Imap4CmdCreate, "CREATE", arg).substr(0, 6), "a1 NO ") << name;
        EXPECT_EQ(Run(Imap4CmdDelete, "DELETE", arg), "a1 NO DELETE failed\r\n") << name;
        // The bad name is tried as source and then as target. Fresh is free and Work exists, so
        // the other argument gives no reason to refuse.
        EXPECT_EQ(Run(Imap4CmdRename, "RENAME", arg + " Fresh"), "a1 NO RENAME fails\r\n") << name;
        EXPECT_EQ(Run(Imap4CmdRename, "RENAME", "Work " + arg), "a1 NO RENAME fails\r\n") << name;
        // The reply may differ from name to name and is not compared; what the command did to the
        // tree is covered by the comparison after the loop.
        Run(Imap4CmdUnsubscribe, "UNSUBSCRIBE", arg); // a missing folder is accepted
        EXPECT_EQ(Run(Imap4CmdSelect, "SELECT", arg), "a1 NO No such mailbox\r\n") << name;
    }
    // One comparison after all names and commands. Work has to be there still, although it was the
    // source of a refused rename for every name.
    EXPECT_EQ(Tree(), before);
    // A name with a line break is not echoed.
    EXPECT_EQ(Run(Imap4CmdCreate, "CREATE", literal("x\r\na2 OK y")), "a1 NO CREATE failed\r\n");
}

} // namespace
} // namespace mailboxtest
