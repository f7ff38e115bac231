// The folder primitives of the mailbox commands: create with superiors,
// delete of an empty folder only, rename (INBOX stays), the subscription
// mark and the child listing, none of them reaching outside the tree.
#include <sys/stat.h>
#include <unistd.h>

#include "access/imap4/store/tests/fixture.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

// Names go through Resolve first, as the folder primitives take a FolderPath. Results are then
// checked on disk, not only by return value.
class FoldersTest : public StoreTest {
protected:
    FolderPath Resolve(const char* name, bool alias = true)
    {
        FolderPath path;
        // A name that does not resolve fails the test here, with the name in the message, but the
        // caller still gets a path and goes on.
        EXPECT_EQ(ResolveFolder(&session_, name, alias, &path), FolderNameError::None) << name;
        return path;
    }
    bool IsDir(const std::string& path)
    {
        // symlink_status does not follow links, so a symlink to a directory is not taken for a
        // folder.
        return std::filesystem::is_directory(std::filesystem::symlink_status(path));
    }
};

TEST_F(FoldersTest, CreateMakesSuperiorsAndRefusesAnyCaseOfAnExistingName)
{
    ASSERT_TRUE(CreateFolder(Resolve("a/b/c/")));
    EXPECT_TRUE(IsDir(base_ + "a/b/c"));
    struct stat st;
    ASSERT_EQ(::stat((base_ + "a/b").c_str(), &st), 0);
    // This looks at the superior a/b, not the folder asked for, so directories made on the way
    // must get the same mode. The mask strips the file type bits.
    EXPECT_EQ(st.st_mode & 0777, kMailboxDirMode);

    struct Case {
        const char* name;
        DWORD error;
    };
    WriteFile(base_ + "plain", "x");
    const Case refused[] = {
        {"a/b/c", ERROR_ALREADY_EXISTS},
        {"A/B/C", ERROR_ALREADY_EXISTS},
        {"inbox", ERROR_ALREADY_EXISTS},
        {"PLAIN", ERROR_ALREADY_EXISTS},      // a file in another case
        {"plain/sub", ERROR_PATH_NOT_FOUND},  // a superior that is no folder
    };
    for (const Case& c : refused) {
        // The error is cleared first, so a value left by the case before cannot pass for this
        // one's.
        SetLastError(0);
        EXPECT_FALSE(CreateFolder(Resolve(c.name))) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // A superior in another case is the same folder.
    ASSERT_TRUE(CreateFolder(Resolve("A/new")));
    EXPECT_TRUE(IsDir(base_ + "a/new"));
    // Creating A/new must go into the existing "a" and not leave a second directory that differs
    // only in case.
    EXPECT_FALSE(Exists(base_ + "A"));
}

TEST_F(FoldersTest, NothingIsMadeThroughASymlink)
{
    std::string outside = root_.path() + "/outside";
    std::filesystem::create_directories(outside);
    // The link sits inside the mailbox but leads out of it, so anything made through it would show
    // up in `outside`.
    ASSERT_EQ(::symlink(outside.c_str(), (base_ + "link").c_str()), 0);
    EXPECT_FALSE(CreateFolder(Resolve("link/x")));
    EXPECT_FALSE(CreateFolder(Resolve("link")));
    EXPECT_TRUE(Names(outside).empty());
    // The name of the link resolves without error, so the refusals below have to come from the
    // operations themselves.
    FolderPath from = Resolve("link");
    EXPECT_FALSE(RenameFolder(from, Resolve("moved")));
    EXPECT_FALSE(DeleteFolder(from));
    EXPECT_FALSE(SetFolderSubscribed(from, false));
    EXPECT_TRUE(Exists(base_ + "link"));
    EXPECT_TRUE(Names(outside).empty());
}

TEST_F(FoldersTest, DeleteRemovesOnlyAnEmptyFolder)
{
    ASSERT_TRUE(CreateFolder(Resolve("Work/Sub")));
    std::string work = base_ + "Work";
    PutMessage(work, 1);
    WriteFile(work + "/uid", "2");
    // Messages and subfolders keep it, with its uid file.
    EXPECT_FALSE(DeleteFolder(Resolve("Work")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // A refused delete must leave the uid file too. Removing it before finding the folder in use
    // would lose the folder's UID counter.
    EXPECT_EQ(ReadFile(work + "/uid"), "2");
    // With the subfolder gone, the message alone has to keep the folder.
    std::filesystem::remove_all(work + "/Sub");
    EXPECT_FALSE(DeleteFolder(Resolve("Work")));
    EXPECT_EQ(ReadFile(work + "/uid"), "2");

    // The uid file, a left temporary and the hidden mark go with it.
    std::filesystem::remove(work + "/0000000001-100000.MSG");
    WriteFile(work + "/.zov-tmp-1-1", "");
    // Unsubscribing leaves the hidden mark inside the folder, so it now holds three files, none of
    // which may block the delete.
    ASSERT_TRUE(SetFolderSubscribed(Resolve("Work"), false));
    ASSERT_TRUE(DeleteFolder(Resolve("work")));
    EXPECT_FALSE(Exists(work));
    EXPECT_FALSE(DeleteFolder(Resolve("Work")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FoldersTest, RenameMovesSubfoldersAndInboxStays)
{
    std::string inbox = base_ + "INBOX";
    std::filesystem::create_directories(inbox + "/Old");
    PutMessage(inbox, 1);
    WriteFile(inbox + "/uid", "2");
    // Archive does not exist yet, so the rename has to make this superior as well.
    ASSERT_TRUE(RenameFolder(Resolve("INBOX", false), Resolve("Archive/2026", false)));
    EXPECT_TRUE(Exists(base_ + "Archive/2026/0000000001-100000.MSG"));
    EXPECT_TRUE(IsDir(base_ + "Archive/2026/Old"));
    EXPECT_EQ(ReadFile(base_ + "Archive/2026/uid"), "2");
    EXPECT_TRUE(IsDir(inbox));
    // INBOX is there again but empty. Names also lists dot-names, so a temporary left behind would
    // be noticed.
    EXPECT_TRUE(Names(inbox).empty());

    // The target exists in any case: refused, nothing moves.
    ASSERT_TRUE(CreateFolder(Resolve("Other")));
    // OTHER differs from the existing folder only in case, which is enough to refuse it.
    EXPECT_FALSE(RenameFolder(Resolve("Archive", false), Resolve("OTHER", false)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(IsDir(base_ + "Archive/2026"));
    EXPECT_FALSE(RenameFolder(Resolve("Missing", false), Resolve("New", false)));

    // A folder keeps its UIDVALIDITY through a rename.
    session_.szFolder = base_ + "Other";
    // The value is read once before the rename, so there is one to compare with afterwards.
    ASSERT_EQ(GetUidValidity(&session_), 1);
    std::uint32_t validity = session_.nUidValidity;
    ASSERT_TRUE(RenameFolder(Resolve("Other", false), Resolve("Renamed", false)));
    // RenameFolder gets only the two paths and not the session, so the test moves the selected
    // folder itself.
    session_.szFolder = base_ + "Renamed";
    ASSERT_EQ(GetUidValidity(&session_), 1);
    EXPECT_EQ(session_.nUidValidity, validity);
}

TEST_F(FoldersTest, SubscriptionMarkAndChildListing)
{
    ASSERT_TRUE(CreateFolder(Resolve("Work")));
    ASSERT_TRUE(CreateFolder(Resolve("Zeta")));
    // The dot directory, the plain file and the symlink must stay out of the listing, which leaves
    // INBOX, Work and Zeta.
    std::filesystem::create_directories(base_ + ".hidden-dir");
    WriteFile(base_ + "msg.MSG", "x");
    ASSERT_EQ(::symlink((base_ + "Work").c_str(), (base_ + "Link").c_str()), 0);

    ASSERT_TRUE(SetFolderSubscribed(Resolve("Work"), false));
    EXPECT_FALSE(SetFolderSubscribed(Resolve("Missing"), false));
    std::vector<ChildFolder> children;
    ASSERT_TRUE(ListChildFolders(base_, &children));
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].name, "INBOX");
    EXPECT_FALSE(children[0].hidden);
    EXPECT_EQ(children[1].name, "Work");
    EXPECT_TRUE(children[1].hidden);
    EXPECT_EQ(children[2].name, "Zeta");

    ASSERT_TRUE(SetFolderSubscribed(Resolve("work"), true));
    // The same vector is passed again. Entry 1 can only show the cleared mark if the call replaces
    // the old content and does not append to it.
    ASSERT_TRUE(ListChildFolders(base_, &children));
    EXPECT_FALSE(children[1].hidden);
    EXPECT_FALSE(ListChildFolders(base_ + "Missing", &children));
}

} // namespace
