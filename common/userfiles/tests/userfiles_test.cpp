// Per-user files of the account manager: the mailbox directory it computes
// (the same the services use), the password files, the markers, "$Shared",
// "size.ctl", the read-back for the account view, and whole directories.
#include "common/userfiles/userfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/mailboxdir/mailboxdir.h"
#include "common/editreg/registryroot.h"
#include "tests/support/netfixture.h"
#include "common/winaccount/winaccount.h"

namespace fs = std::filesystem;

namespace {

// Runs the per-user file functions on real directories below a test root and compares the results
// byte for byte. The fixture supplies the account "ann" and the registry keys; a test sets
// MailInBoxDir, makes the mailbox, then writes through the library or by hand with Spit and reads
// back with Slurp, Names or CheckUserFile. ZeroMs stands in for the scramble clock, so that the
// scrambled password bytes are the same on every run.
int ZeroMs() { return 0; }

// A file that can't be opened reads as "", the same as an empty one, so existence needs a check of
// its own.
std::string Slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Follows a symlink and makes no parent directories; an existing file is truncated first.
void Spit(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// Sorted, because directory iteration has no fixed order. With the error_code a missing directory
// gives an empty list instead of an exception.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class UserFilesTest : public ManagerCoreTest {
protected:
    void SetUp() override
    {
        ManagerCoreTest::SetUp();
        R = root_.path();
        RegEnsureKey(nullptr, MAILBOX_SETTINGS_KEY);
        RegEnsureKey(nullptr, kReceiverServiceKey);
        RegEnsureKey(nullptr, kPop3ServiceKey);
        ASSERT_EQ(AddWinUser(nullptr, "", (R + "/home/ann").c_str(), "ann", "pw", nullptr), 0u);
    }
    // Works at once for ExpandMailboxDirFromRegistry, which reads the value anew on each call.
    void SetTemplate(const std::string& t) { RegWriteStringRoot(nullptr, MAILBOX_SETTINGS_KEY, "MailInBoxDir", t.c_str()); }
    // The mail template of one directory per user below R/mail, made.
    std::string UseMailRoot()
    {
        SetTemplate(R + "/mail/%USERNAME%");
        CreateMailDirectory("ann");
        // Ends in "/" because the tests append file names directly.
        return R + "/mail/ann/";
    }

    std::string R;
};

// Each row expands one template for one user, then checks that the services' own expansion gives
// the same directory. The two must agree, or the manager would write files where the services
// don't look.
TEST_F(UserFilesTest, MailboxDirectoryIsTheServicesOne)
{
    ASSERT_EQ(AddWinUser(nullptr, "", "", "nohome", "pw", nullptr), 0u);
    // zoe is added only to CORP, so she has a home when Membership names that domain and none when
    // it is empty.
    ASSERT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    ASSERT_EQ(AddWinUser("CORP", "", (R + "/corp/zoe").c_str(), "zoe", "pw", nullptr), 0u);
    // homeForm is the expected return value: 1 when the template in effect starts with %home% in
    // any case, which includes the default taken for an empty value. The placeholder is appended
    // without a separator, so R/mail gives R/mailann/ while R/mail/ gives R/mail/ann/.
    struct Case {
        std::string templ;
        const char* membership;
        const char* user;
        std::string dir;
        int homeForm;
    } cases[] = {
        {"", "", "ann", R + "/home/ann/INETMAIL/INBOX/", 1},
        {"%Home%\\Mail", "", "ann", R + "/home/ann/Mail/", 1},
        {"%HOME%/%USERNAME%", "", "ann", R + "/home/ann/ann/", 1},
        {R + "/mail/%USERNAME%", "", "ann", R + "/mail/ann/", 0},
        {R + "/mail/%USERNAME%", "", "ANN", R + "/mail/ann/", 0},   // the stored spelling
        {R + "/mail/%username%", "", "zed", R + "/mail/zed/", 0},   // no account
        {R + "/mail/%UserName%", "", "ann", R + "/mail/%UserName%/", 0},
        {R + "/mail/", "", "ann", R + "/mail/ann/", 0},             // no "%": the user is appended
        {R + "/mail", "", "ann", R + "/mailann/", 0},
        {R + "\\box\\%USERNAME%\\", "", "ann", R + "/box/ann/", 0},
        {"", "", "nohome", "", 1},                                  // no home: no mailbox
        {"", "", "zed", "", 1},
        {R + "/mail/%USERNAME%", "", "../x", "", 0},
        {"", "CORP", "zoe", R + "/corp/zoe/INETMAIL/INBOX/", 1},     // accounts of Membership
        {"", "", "zoe", "", 1},
        {R + "/mail/%USERNAME%", "", "", R + "/mail/", 0},          // empty user: the root
        {R + "/mail", "", "", R + "/mail/", 0},
        {"", "", "", "", 1},
    };
    for (const Case& c : cases) {
        SetTemplate(c.templ);
        RegWriteStringRoot(nullptr, MAILBOX_SETTINGS_KEY, "Membership", c.membership);
        // Shows that the output is cleared also where the expected directory is empty.
        std::string dir = "stale";
        EXPECT_EQ(ExpandMailboxDirFromRegistry(c.user, &dir), c.homeForm) << c.templ << " " << c.user;
        EXPECT_EQ(dir, c.dir) << c.templ << " " << c.user;
        // The empty user asks for the root above all mailboxes and is checked on the manager's
        // side alone.
        if (*c.user) {
            // ExpandMailboxDir is given neither template nor membership, so both are loaded again
            // after the row has changed them.
            LoadMailboxTemplate();
            LoadMembership();
            char services[kMailDirectorySize];
            ExpandMailboxDir(c.user, services);
            EXPECT_EQ(dir, services) << "the services look elsewhere: " << c.templ << " " << c.user;
        }
    }
}

// The receiver and the POP3 server each name their password file; the writer has to serve both
// names, and deleting has to remove both files.
TEST_F(UserFilesTest, PasswordFilesFollowBothNames)
{
    std::string dir = UseMailRoot();
    // files is the sorted directory listing expected after the write. "apop.dat" and "APOP.DAT"
    // count as one name: a single file is written, yet first and second are both 1 because the
    // second state is copied from the first.
    struct Case {
        const char* receiver; // nullptr: value absent
        const char* pop3;
        std::vector<std::string> files;
        int first, second;
    } cases[] = {
        {nullptr, nullptr, {"apop.dat"}, 1, 1},
        {"apop.dat", "APOP.DAT", {"apop.dat"}, 1, 1},
        {"auth.dat", "apop.dat", {"apop.dat", "auth.dat"}, 1, 1},
        {"", "", {}, 0, 0},                        // no usable name: nothing
    };
    for (const Case& c : cases) {
        // Sets or removes both values in every row, so no name from the row before stays in
        // effect.
        for (auto [key, name] : {std::pair{kReceiverServiceKey, c.receiver}, std::pair{kPop3ServiceKey, c.pop3}}) {
            if (name) {
                RegWriteStringRoot(nullptr, key, "PasswordFile", name);
            } else {
                RegRemoveValue(nullptr, key, "PasswordFile");
            }
        }
        WritePasswordFile("ann", "abc", ZeroMs);
        EXPECT_EQ(Names(dir), c.files) << (c.receiver ? c.receiver : "-");
        for (const std::string& f : c.files) {
            EXPECT_EQ(Slurp(dir + f), "\xFF\x10" "717273") << f;
            struct stat st;
            ASSERT_EQ(lstat((dir + f).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        UserFileState state;
        EXPECT_EQ(CheckUserFile("ann", &state), c.first || c.second ? 1 : 0);
        EXPECT_EQ(state.firstPasswordFile, c.first);
        EXPECT_EQ(state.secondPasswordFile, c.second);
        DeletePasswordFile("ann");
        EXPECT_TRUE(Names(dir).empty());
    }

    // An empty password is the mark and the key alone.
    RegRemoveValue(nullptr, kReceiverServiceKey, "PasswordFile");
    // The last row left both names empty, and then nothing is written. With the two values gone
    // the default apop.dat applies again.
    RegRemoveValue(nullptr, kPop3ServiceKey, "PasswordFile");
    WritePasswordFile("ann", "", ZeroMs);
    EXPECT_EQ(Slurp(dir + "apop.dat"), "\xFF\x10");
    // The form with one line end.
    WritePasswordFile("ann", "abc", ZeroMs, true);
    EXPECT_EQ(Slurp(dir + "apop.dat"), "\xFF\x10" "717273\n");
}

// The file is rewritten by a fresh file and a rename: an existing spelling
// in other case is kept, a symlink in its place is replaced, never written
// through.
TEST_F(UserFilesTest, PasswordFileIsReplacedNeverWrittenThrough)
{
    std::string dir = UseMailRoot();
    // Differs from the configured apop.dat in case only. The listing below must show this one
    // name, with no second file beside it.
    Spit(dir + "APOP.DAT", "old");
    WritePasswordFile("ann", "abc", ZeroMs);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"APOP.DAT"});
    EXPECT_EQ(Slurp(dir + "APOP.DAT"), "\xFF\x10" "717273");
    DeletePasswordFile("ann");
    EXPECT_TRUE(Names(dir).empty());

    std::string outside = R + "/outside";
    Spit(outside, "keep");
    ASSERT_EQ(symlink(outside.c_str(), (dir + "apop.dat").c_str()), 0);
    WritePasswordFile("ann", "abc", ZeroMs);
    EXPECT_EQ(Slurp(outside), "keep");
    struct stat st;
    // lstat looks at the entry itself; stat would follow a link that was still there and report
    // the regular file outside.
    ASSERT_EQ(lstat((dir + "apop.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Slurp(dir + "apop.dat"), "\xFF\x10" "717273");
}

// Without a home directory the home form has no mailbox: nothing is written
// anywhere (neither below the root nor in the current directory).
TEST_F(UserFilesTest, NoHomeWritesNothing)
{
    ASSERT_EQ(AddWinUser(nullptr, "", "", "nohome", "pw", nullptr), 0u);
    std::string cwd = fs::current_path();
    // A path built from an empty directory would be relative, such as a bare "apop.dat". With R as
    // the current directory such a file would show up in the listing compared below.
    fs::current_path(R);
    std::vector<std::string> before = Names(R);
    CreateMailDirectory("nohome");
    WritePasswordFile("nohome", "pw");
    SetPop3Off("nohome", 1);
    WriteSharedFile("nohome", "/s", 1);
    WriteSizeControl("nohome", 5);
    EXPECT_EQ(Names(R), before);
    UserFileState state;
    EXPECT_EQ(CheckUserFile("nohome", &state), 0);
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(cwd);
}

// The rows share one mailbox without any cleaning between them, so every write also has to undo
// the row before: the limit 0 in the second row must remove the size.ctl that held 1048576.
TEST_F(UserFilesTest, MarkersSharedAndSizeReadBack)
{
    std::string dir = UseMailRoot();
    // The third row asks for a writable share without a folder. No $Shared is written then, so
    // writable reads back as 0.
    struct Case {
        int pop3Off, imap4Off;
        const char* folder;
        int writable;
        unsigned limit;
        std::string sharedContent; // "" when no file
    } cases[] = {
        {1, 0, "/srv/share", 1, 1048576, "/srv/share w"},
        {0, 1, "/srv/share", 0, 0, "/srv/share"},
        {1, 1, "", 1, 4294967295u, ""},
        {0, 0, "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SetPop3Off("ann", c.pop3Off);
        SetImap4Off("ann", c.imap4Off);
        WriteSharedFile("ann", c.folder, c.writable);
        WriteSizeControl("ann", c.limit);
        EXPECT_EQ(fs::exists(dir + "$offpop3"), c.pop3Off != 0);
        EXPECT_EQ(fs::exists(dir + "$offimap4"), c.imap4Off != 0);
        EXPECT_EQ(fs::exists(dir + "$Shared"), !c.sharedContent.empty());
        if (!c.sharedContent.empty()) {
            EXPECT_EQ(Slurp(dir + "$Shared"), c.sharedContent);
        }
        EXPECT_EQ(fs::exists(dir + "size.ctl"), c.limit != 0);
        if (c.limit) {
            EXPECT_EQ(Slurp(dir + "size.ctl"), std::to_string(c.limit));
        }
        UserFileState state;
        state.sharedFolder = "stale";
        // 0 although markers and sizes are present, because no password file exists here.
        EXPECT_EQ(CheckUserFile("ann", &state), 0);
        EXPECT_EQ(state.pop3Off, c.pop3Off);
        EXPECT_EQ(state.imap4Off, c.imap4Off);
        EXPECT_EQ(state.sharedFolder, c.sharedContent.empty() ? "" : c.folder);
        EXPECT_EQ(state.sharedWritable, c.sharedContent.empty() ? 0 : c.writable);
        EXPECT_EQ(state.sizeLimit, c.limit);
    }
    Spit(dir + "$offpop3", "x");
    SetPop3Off("ann", 1);
    EXPECT_EQ(Slurp(dir + "$offpop3"), "") << "an existing marker is emptied";
}

// Files written by others: any case of the names, CRLF lines, odd numbers.
TEST_F(UserFilesTest, CheckUserFileReadsForeignFiles)
{
    std::string dir = UseMailRoot();
    // Covers what the library's own writers don't produce: a second line is ignored, a flag other
    // than w or W means read-only, only the last blank separates the flag, and a size without
    // leading digits is 0.
    struct Case {
        const char* name;
        std::string content;
        std::string folder;
        int writable;
        unsigned limit;
    } cases[] = {
        {"$SHARED", "/a/b W\r\nsecond line", "/a/b", 1, 0},
        {"$Shared", "/a/b x", "/a/b", 0, 0},
        {"$Shared", "/a/b", "/a/b", 0, 0},
        {"$Shared", "/a b/c w", "/a b/c", 1, 0},
        {"SIZE.CTL", "  77\r\n", "", 0, 77},
        {"size.ctl", "99999999999", "", 0, 4294967295u},
        {"size.ctl", "abc", "", 0, 0},
        {"Size.Ctl", "77", "", 0, 0}, // a spelling the services do not find either
    };
    for (const Case& c : cases) {
        Spit(dir + c.name, c.content);
        UserFileState state;
        CheckUserFile("ann", &state);
        EXPECT_EQ(state.sharedFolder, c.folder) << c.name << " " << c.content;
        EXPECT_EQ(state.sharedWritable, c.writable) << c.name << " " << c.content;
        EXPECT_EQ(state.sizeLimit, c.limit) << c.name << " " << c.content;
        // The next row may use another spelling of the same name, and two of them side by side
        // would leave open which one is read.
        fs::remove(dir + c.name);
    }
}

TEST_F(UserFilesTest, ControlModeIsTheFirstSectionLine)
{
    std::string dir = UseMailRoot();
    // mode is 1 for autoforward, 2 for autoreply and 0 for neither. In the first row the later
    // [autoforward] has no effect, since reading ends at the first match. The row of 255 x's puts
    // the bracket where a read into a 256-byte buffer would begin its second piece.
    struct Case {
        const char* name;
        std::string content;
        int mode;
    } cases[] = {
        {"NQT.CTL", "  [AutoReply]\r\nsubject x\r\n[autoforward]\r\n", 2},
        {"nqt.ctl", "forward a@b\n[AUTOFORWARD]\n[autoreply]\n", 1},
        {"NQT.CTL", "[Delivery]\nmodule x\n", 0},
        {"NQT.CTL", "x [autoreply]\n", 0},
        {"NQT.CTL", std::string(255, 'x') + "[autoreply]\n", 0}, // inside a long line, not its start
        {"NQT.CTL", "", 0},
    };
    for (const Case& c : cases) {
        Spit(dir + c.name, c.content);
        UserFileState state;
        CheckUserFile("ann", &state);
        EXPECT_EQ(state.controlMode, c.mode) << c.content;
        fs::remove(dir + c.name);
    }
}

// Follows directories through their whole life in one sequence; the later steps build on what the
// earlier ones left on disk.
TEST_F(UserFilesTest, CreateMoveAndDeleteDirectories)
{
    ASSERT_EQ(AddWinUser(nullptr, "", "", "bob", "pw", nullptr), 0u);
    // Neither a/b nor the user's directory exists yet, so the missing parents have to be made as
    // well.
    SetTemplate(R + "/a/b/%USERNAME%/box");
    CreateMailDirectory("ann");
    std::string ann = R + "/a/b/ann/box/";
    struct stat st;
    ASSERT_EQ(stat(ann.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A relative template makes nothing.
    SetTemplate("rel/%USERNAME%");
    std::string cwd = fs::current_path();
    // A relative path would now land below R, where the next check would find it.
    fs::current_path(R);
    CreateMailDirectory("ann");
    EXPECT_FALSE(fs::exists(R + "/rel"));
    fs::current_path(cwd);

    // A name present in the new directory stays behind, and so does the old one.
    SetTemplate(R + "/m/%USERNAME%");
    CreateMailDirectory("ann");
    CreateMailDirectory("bob");
    std::string a = R + "/m/ann/", b = R + "/m/bob/";
    Spit(a + "1.MSG", "one");
    // A dot file and a folder without a dot in its name show that the "*.*" listing takes in both.
    Spit(a + ".dot", "dot");
    Spit(a + "apop.dat", "mine");
    fs::create_directory(a + "Folder");
    Spit(a + "Folder/x", "in folder");
    // The same name on both sides: the move is made without the replace flag, so it fails for this
    // file. The old directory is then not empty, its removal fails too, and the result is FALSE.
    Spit(b + "apop.dat", "theirs");
    EXPECT_FALSE(MoveMailDirectory("ann", "bob"));
    EXPECT_EQ(Names(a), std::vector<std::string>{"apop.dat"});
    EXPECT_EQ(Names(b), (std::vector<std::string>{".dot", "1.MSG", "Folder", "apop.dat"}));
    EXPECT_EQ(Slurp(b + "apop.dat"), "theirs");
    EXPECT_EQ(Slurp(b + "Folder/x"), "in folder");
    EXPECT_EQ(Slurp(a + "apop.dat"), "mine");

    // With the clash gone, a second call moves the one file left over and can remove the old
    // directory.
    fs::remove(b + "apop.dat");
    EXPECT_TRUE(MoveMailDirectory("ann", "bob"));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(Slurp(b + "apop.dat"), "mine");

    // Two names of one directory move nothing and remove nothing.
    EXPECT_FALSE(MoveMailDirectory("bob", "BOB"));
    // "BOB" expands with the stored spelling "bob", so both paths are equal and the call returns
    // before it touches a file.
    EXPECT_TRUE(fs::exists(b + "1.MSG"));

    // Deleting keeps a directory with a folder in it, files go.
    EXPECT_FALSE(DeleteMailDirectory("bob"));
    // Only plain files are deleted, so the folder stays and keeps the directory from being
    // removed.
    EXPECT_EQ(Names(b), std::vector<std::string>{"Folder"});
    fs::remove_all(b + "Folder");
    EXPECT_TRUE(DeleteMailDirectory("bob"));
    EXPECT_FALSE(fs::exists(b));

    // The form for a directory expanded earlier.
    fs::create_directories(b);
    Spit(b + "1.MSG", "x");
    EXPECT_TRUE(DeleteMailDirectory(b));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(DeleteMailDirectory(std::string()));
}

TEST_F(UserFilesTest, TreeDeleteTakesFoldersButFollowsNoSymlink)
{
    std::string a = UseMailRoot();
    fs::create_directories(a + "Sent/Old");
    Spit(a + "1.MSG", "one");
    Spit(a + "Sent/Old/2.MSG", "two");
    fs::create_directories(R + "/outside/sub");
    Spit(R + "/outside/keep", "keep");
    // Links at two depths, one to a directory and one to a file. Each entry is first unlinked as
    // it stands, which removes a link without touching its target; only what can't be unlinked is
    // opened as a directory.
    fs::create_directory_symlink(R + "/outside", a + "Sent/out");
    fs::create_symlink(R + "/outside/keep", a + "keep.lnk");
    EXPECT_TRUE(DeleteMailDirectoryTree("ann"));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(Names(R + "/outside"), (std::vector<std::string>{"keep", "sub"}));
    EXPECT_EQ(Slurp(R + "/outside/keep"), "keep");

    // A mailbox directory that is itself a symlink is left alone.
    fs::create_directory_symlink(R + "/outside", R + "/mail/ann");
    // The directory is opened without following a link, so the call fails before anything is
    // emptied or removed.
    EXPECT_FALSE(DeleteMailDirectoryTree("ann"));
    EXPECT_TRUE(fs::is_symlink(R + "/mail/ann"));
    EXPECT_EQ(Names(R + "/outside"), (std::vector<std::string>{"keep", "sub"}));
    // No mailbox directory at all.
    fs::remove(R + "/mail/ann");
    EXPECT_FALSE(DeleteMailDirectoryTree("ann"));
}

TEST_F(UserFilesTest, MoveByPathsTakesTheDirectoriesGiven)
{
    std::string a = UseMailRoot();
    Spit(a + "1.MSG", "one");
    // The trailing "/" is needed: file names are joined directly to the path given.
    std::string to = R + "/elsewhere/";
    // Made beforehand, because the move itself creates no target directory.
    fs::create_directories(to);
    EXPECT_TRUE(MoveMailDirectory(a, to));
    EXPECT_EQ(Slurp(to + "1.MSG"), "one");
    EXPECT_FALSE(fs::exists(a));
    // Equal paths are refused, and so is an empty one, which would turn the entries into names
    // relative to the current directory.
    EXPECT_FALSE(MoveMailDirectory(to, to));
    EXPECT_FALSE(MoveMailDirectory(std::string(), to));
    EXPECT_TRUE(fs::exists(to + "1.MSG"));
}

} // namespace
