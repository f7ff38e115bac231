// Folder names: the checks that keep a name inside the mailbox tree and
// off the per-user files, and the folder rule (alias, shared root, INBOX
// in any case, stored spellings, symlinks and files as no folders).
#include <sys/stat.h>
#include <unistd.h>

#include "access/imap4/store/tests/fixture.h"

namespace {

struct NameCase {
    const char* name;
    FolderNameError expected;
};

TEST(FolderNameCheck, RefusesEveryUnsafeForm)
{
    std::string longComponent(256, 'a');
    std::string longName = std::string(130, 'a') + "/" + std::string(129, 'b'); // 260 bytes
    std::string exactly259 = std::string(129, 'a') + "/" + std::string(129, 'b');
    const NameCase cases[] = {
        {"INBOX", FolderNameError::None},
        {"INBOX/Old", FolderNameError::None},
        {"a b/c%d", FolderNameError::None},
        {"&U9dP4TDIMOwwpA-", FolderNameError::None},
        {"uidx", FolderNameError::None},
        {"apop.datx", FolderNameError::None},
        {"a/imap.idx", FolderNameError::None}, // reserved at the top level only
        {"", FolderNameError::Empty},
        {"/x", FolderNameError::Absolute},
        {"\\x", FolderNameError::Absolute},
        {"a//b", FolderNameError::BadComponent},
        {"a/", FolderNameError::BadComponent},
        {".", FolderNameError::BadComponent},
        {"..", FolderNameError::BadComponent},
        {"../x", FolderNameError::BadComponent},
        {"a/../b", FolderNameError::BadComponent},
        {"a\\..\\b", FolderNameError::BadComponent},
        {".hidden", FolderNameError::BadComponent},
        {"a/.zov-tmp-1", FolderNameError::BadComponent},
        {"a:b", FolderNameError::BadCharacter},
        {"a*", FolderNameError::BadCharacter},
        {"a?", FolderNameError::BadCharacter},
        {"a\"b", FolderNameError::BadCharacter},
        {"a<b", FolderNameError::BadCharacter},
        {"a>b", FolderNameError::BadCharacter},
        {"a|b", FolderNameError::BadCharacter},
        {"a\tb", FolderNameError::BadCharacter},
        {"a\x7f", FolderNameError::BadCharacter},
        {"uid", FolderNameError::Reserved},
        {"INBOX/uid", FolderNameError::Reserved},
        {"INBOX/UID", FolderNameError::Reserved},
        {"imap.idx", FolderNameError::Reserved},
        {"$lockfile", FolderNameError::Reserved},
        {"$OFFPOP3", FolderNameError::Reserved},
        {"$offimap4", FolderNameError::Reserved},
        {"$shared", FolderNameError::Reserved},
        {"APOP.DAT", FolderNameError::Reserved},
        {"nqt.ctl", FolderNameError::Reserved},
        {"SIZE.CTL", FolderNameError::Reserved},
        {"replied.txt", FolderNameError::Reserved},
        {"NoReply.Txt", FolderNameError::Reserved},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(CheckFolderName(c.name), c.expected) << "'" << c.name << "'";
    }
    EXPECT_EQ(CheckFolderName(std::string("a\0b", 3)), FolderNameError::BadCharacter);
    EXPECT_EQ(CheckFolderName(longComponent), FolderNameError::TooLong);
    EXPECT_EQ(CheckFolderName(longName), FolderNameError::TooLong);
    EXPECT_EQ(CheckFolderName(exactly259), FolderNameError::None);
}

TEST(FolderNameCheck, PasswordFileNameFollowsTheSetting)
{
    SetMaildropSettings(300, "secret.key", "MSG");
    EXPECT_EQ(CheckFolderName("Secret.Key"), FolderNameError::Reserved);
    EXPECT_EQ(CheckFolderName("apop.dat"), FolderNameError::None);
    g_maildropSettings = MaildropSettings{};
}

TEST(FolderNameCheck, PatternsTakeWildcardsInTheLastComponentOnly)
{
    const NameCase cases[] = {
        {"", FolderNameError::None},
        {"*", FolderNameError::None},
        {"%", FolderNameError::None},
        {"INBOX/%", FolderNameError::None},
        {"Work/Dr*ts%", FolderNameError::None},
        {"*/x", FolderNameError::BadCharacter},
        {"%/x", FolderNameError::BadCharacter},
        {"a?", FolderNameError::BadCharacter},
        {"../*", FolderNameError::BadComponent},
        {"a//*", FolderNameError::BadComponent},
        {".*", FolderNameError::BadComponent},
        {"/*", FolderNameError::Absolute},
        {"INBOX/uid", FolderNameError::Reserved},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(CheckFolderPattern(c.name), c.expected) << "'" << c.name << "'";
    }
}

class FolderRuleTest : public StoreTest {};

struct RuleCase {
    const char* name;
    bool useAlias;
    bool sharedRoot;
    const char* relative; // expected, below the root
    bool shared;
    bool exists;
};

TEST_F(FolderRuleTest, MapsNamesToFolders)
{
    std::filesystem::create_directories(base_ + "INBOX/Old");
    std::filesystem::create_directories(base_ + "Work/Drafts");
    std::filesystem::create_directories(shared_ + "news");
    const RuleCase cases[] = {
        {"INBOX", true, false, "INBOX", false, true},
        {"inbox", true, false, "INBOX", false, true},
        {"InBox/old", true, false, "INBOX/Old", false, true},
        {"&U9dP4TDIMOwwpA-", true, false, "INBOX", false, true},
        {"&U9dP4TDIMOwwpA-/Old", true, false, "INBOX/Old", false, true},
        {"&U9dP4TDIMOwwpA-x", true, false, "&U9dP4TDIMOwwpA-x", false, false}, // no prefix match
        {"&u9dp4tdimowwpa-", true, false, "&u9dp4tdimowwpa-", false, false},   // the alias has case
        {"&U9dP4TDIMOwwpA-", false, false, "&U9dP4TDIMOwwpA-", false, false},  // not for DELETE, RENAME
        {"work/drafts", true, false, "Work/Drafts", false, true},
        {"Work\\Drafts", true, false, "Work/Drafts", false, true},
        {"Work/", true, false, "Work", false, true},
        {"work/new", true, false, "Work/new", false, false},
        {"#shared/news", true, false, "#shared/news", false, false}, // no shared root: own name
        {"#shared/news", true, true, "news", true, true},
        {"#SHARED/News", true, true, "news", true, true},
        {"#shared/INBOX", true, true, "INBOX", true, false},
    };
    for (const RuleCase& c : cases) {
        session_.szSharedRoot = c.sharedRoot ? shared_ : "";
        FolderPath path;
        ASSERT_EQ(ResolveFolder(&session_, c.name, c.useAlias, &path), FolderNameError::None) << c.name;
        EXPECT_EQ(path.relative, c.relative) << c.name;
        EXPECT_EQ(path.shared, c.shared) << c.name;
        EXPECT_EQ(path.exists, c.exists) << c.name;
        EXPECT_EQ(path.path, (c.shared ? shared_ : base_) + c.relative) << c.name;
        EXPECT_EQ(path.inbox, std::string(c.relative) == "INBOX" && !c.shared) << c.name;
    }
}

TEST_F(FolderRuleTest, RefusesBadNamesWithTheirReason)
{
    session_.szSharedRoot = shared_;
    const NameCase cases[] = {
        {"..", FolderNameError::BadComponent},
        {"INBOX/../..", FolderNameError::BadComponent},
        {"#shared/../mail", FolderNameError::BadComponent},
        {"#shared/", FolderNameError::Empty},
        {"#shared//etc", FolderNameError::Absolute},
        {"&U9dP4TDIMOwwpA-/uid", FolderNameError::Reserved},
        {"&U9dP4TDIMOwwpA-/../x", FolderNameError::BadComponent},
        {"/etc", FolderNameError::Absolute},
        {"INBOX/uid", FolderNameError::Reserved},
        {"$Shared", FolderNameError::Reserved},
    };
    for (const NameCase& c : cases) {
        FolderPath path;
        EXPECT_EQ(ResolveFolder(&session_, c.name, true, &path), c.expected) << c.name;
    }
}

TEST_F(FolderRuleTest, NoMailboxDirectoryGivesNoPath)
{
    FolderPath path;
    session_.szBaseDir = "";
    EXPECT_EQ(ResolveFolder(&session_, "INBOX", true, &path), FolderNameError::NoRoot);
    session_.szBaseDir = "relative/";
    EXPECT_EQ(ResolveFolder(&session_, "INBOX", true, &path), FolderNameError::NoRoot);
}

TEST_F(FolderRuleTest, EmptyAliasIsNoAlias)
{
    SetImap4StoreSettings("", false);
    FolderPath path;
    ASSERT_EQ(ResolveFolder(&session_, "Work", true, &path), FolderNameError::None);
    EXPECT_EQ(path.relative, "Work");
}

TEST_F(FolderRuleTest, SymlinksAndFilesAreNoFolders)
{
    std::filesystem::create_directories(root_.path() + "/outside/secret");
    ASSERT_EQ(::symlink((root_.path() + "/outside").c_str(), (base_ + "link").c_str()), 0);
    WriteFile(base_ + "plain", "x");
    WriteFile(base_ + "INBOX/0000000001-100000.MSG", "x");
    const char* names[] = {"link", "link/secret", "plain", "INBOX/0000000001-100000.MSG"};
    for (const char* name : names) {
        FolderPath path;
        ASSERT_EQ(ResolveFolder(&session_, name, true, &path), FolderNameError::None) << name;
        EXPECT_FALSE(path.exists) << name;
        session_.szFolder = path.path;
        EXPECT_EQ(GetUidValidity(&session_), 0) << name;
    }
    EXPECT_EQ(OpenFolderFd(base_, "link"), -1);
}

} // namespace
