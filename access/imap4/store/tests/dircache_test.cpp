// The listing cache: every change made between two uses is seen, at any
// level of a walk and in what the INBOX import reads of the maildrop, a
// directory replaced under its path is read again, overflow and the bound
// drop entries.
#include "access/imap4/store/dircache.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "access/imap4/store/tests/fixture.h"
#include "platform/files/files.h"

namespace {

namespace fs = std::filesystem;

// The listing cache belongs to the process and outlives a single test, so each test here starts
// with it empty and leaves it empty, with the limits put back. Most checks read twice, once
// through the cache after a change and once after clearing it, and compare the two. The others
// count how often a fill runs.
class DirCacheTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // An entry kept from an earlier test would spoil the fill counts, which take the first
        // listing of a path to be a miss.
        ClearListingCacheForTesting();
    }
    void TearDown() override
    {
        // The first limit bounds the entries, the second the watches. The eviction test lowers
        // both, and they would otherwise stay low for the next test in this process.
        SetListingCacheLimitsForTesting(4096, 8192);
        ClearListingCacheForTesting();
        StoreTest::TearDown();
    }

    // The names keep the order of the scan, so comparing two results also compares their order.
    static std::vector<std::string> ScanNames(const std::string& folder)
    {
        std::vector<FolderEntry> entries;
        ScanFolderNames(folder, &entries);
        std::vector<std::string> names;
        for (const FolderEntry& e : entries) {
            names.push_back(e.name);
        }
        return names;
    }
    // The hidden mark is folded into the name, so one vector comparison checks names, order and
    // marks: a marked B comes out as "B hidden".
    static std::vector<std::string> Children(const std::string& dir)
    {
        std::vector<ChildFolder> children;
        ListChildFolders(dir, &children);
        std::vector<std::string> names;
        for (const ChildFolder& c : children) {
            names.push_back(c.name + (c.hidden ? " hidden" : ""));
        }
        return names;
    }

    // Every folder below `top` as a walk of LIST reads them ("A", "A/x"),
    // the levels below the top taken as children of the level above.
    static std::vector<std::string> WalkNames(const std::string& top)
    {
        // One walk object serves the whole recursion, since a child is looked up within the walk
        // that read its parent.
        ListingWalk walk;
        std::vector<std::string> names;
        // The lambda calls itself through this std::function, which it captures by reference. A
        // lambda held by `auto` could not name itself in its own body.
        std::function<void(const std::string&, const std::string&, const DirectoryId*)> level =
            [&](const std::string& dir, const std::string& shown, const DirectoryId* parent) {
                DirectoryId id;
                ChildFolderList children = ListChildFoldersInWalk(walk, dir, parent, &id);
                // A directory that cannot be listed adds no names below it, and the walk goes on
                // with its siblings.
                if (!children) {
                    return;
                }
                for (const ChildFolder& c : *children) {
                    names.push_back(shown + c.name + (c.hidden ? " hidden" : ""));
                    // The id that this level's listing filled in goes down as the parent of the
                    // next level. It is a local of each call, so deeper levels cannot overwrite it
                    // for the remaining siblings.
                    level(dir + "/" + c.name, shown + c.name + "/", &id);
                }
            };
        level(top, "", nullptr);
        return names;
    }

    // A listing through the cache whose fill counts its calls.
    std::shared_ptr<const void> Counted(const std::string& path, int* fills, bool* hit,
                                        ListingKind kind = ListingKind::FolderScan)
    {
        // The path serves as the key and the descriptor is what would be read, so both are handed
        // over. The descriptor stays owned here and is closed after the call.
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        // The fill lists nothing. It only counts itself, so a call that leaves `fills` unchanged
        // was answered with the kept value.
        auto value = CachedListing(
            kind, path, "*.MSG", fd,
            [fills](int, const ChildWatch&) {
                ++*fills;
                return std::make_shared<int>(*fills);
            },
            hit);
        ::close(fd);
        return value;
    }
};

// `name` labels a failure through SCOPED_TRACE. The folder test passes `apply` a path without a
// trailing slash, while the child and walk tests pass one that ends in a slash.
struct Change {
    const char* name;
    std::function<void(const std::string& folder)> apply;
};

TEST_F(DirCacheTest, AChangeOfTheFolderBetweenTwoScansIsSeen)
{
    // Every case starts from messages 1 and 2 with flags 100000, so the names spelled out below
    // are the ones PutMessage made.
    const Change changes[] = {
        {"message added", [](const std::string& f) { PutMessage(f, 3); }},
        {"message removed", [](const std::string& f) { fs::remove(f + "/0000000001-100000.MSG"); }},
        {"flags renamed",
         [](const std::string& f) { fs::rename(f + "/0000000002-100000.MSG", f + "/0000000002-000010.MSG"); }},
        {"renamed by another process",
         [](const std::string& f) {
             // The rename happens in a forked process, so the cache in this one can learn of it
             // only from the file system. The child leaves with _exit, which keeps it from running
             // the test program's exit handlers.
             pid_t pid = ::fork();
             if (pid == 0) {
                 std::string from = f + "/0000000001-100000.MSG", to = f + "/0000000001-010000.MSG";
                 ::_exit(::rename(from.c_str(), to.c_str()) == 0 ? 0 : 1);
             }
             int status = 0;
             ::waitpid(pid, &status, 0);
             // A failed ASSERT returns from this lambda only. The test is marked failed, but the
             // loop goes on to the comparison.
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         }},
        {"folder replaced",
         [](const std::string& f) {
             // An inotify watch follows the inode and not the path. After this rename the watched
             // directory is the ".old" one, and the path names a new directory holding only
             // message 7.
             fs::rename(f, f + ".old");
             fs::create_directory(f);
             PutMessage(f, 7);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        std::string folder = base_ + "Work";
        fs::remove_all(folder);
        // The "folder replaced" case leaves this directory behind, and a rename onto a directory
        // that is not empty would fail.
        fs::remove_all(folder + ".old");
        fs::create_directory(folder);
        PutMessage(folder, 1);
        PutMessage(folder, 2);
        // This scan also fills the cache, so that the scan after the change has something out of
        // date it could wrongly return.
        ASSERT_EQ(ScanNames(folder).size(), 2u);
        c.apply(folder);
        std::vector<std::string> cached = ScanNames(folder);
        // With the cache cleared the next scan reads the disk, so it gives the expected value and
        // no case has to spell out its own.
        ClearListingCacheForTesting();
        EXPECT_EQ(cached, ScanNames(folder));
    }
}

TEST_F(DirCacheTest, AChangeOfTheChildFoldersIsSeen)
{
    // A starts visible and B hidden. The marker cases change something inside a child, not in the
    // listed directory itself, so watching the listed directory alone would miss them.
    const Change changes[] = {
        {"folder created", [](const std::string& d) { fs::create_directory(d + "C"); }},
        {"folder removed", [](const std::string& d) { fs::remove(d + "A"); }},
        {"folder renamed", [](const std::string& d) { fs::rename(d + "A", d + "D"); }},
        {"folder hidden", [](const std::string& d) { WriteFile(d + "A/" + kHiddenMarkerName, ""); }},
        {"folder unhidden", [](const std::string& d) { fs::remove(d + "B/" + kHiddenMarkerName); }},
        {"hidden by a rename into it",
         [](const std::string& d) {
             // The marker arrives under its final name by a rename, which inotify reports as a
             // move and not as a creation.
             WriteFile(d + "A/.tmp", "");
             fs::rename(d + "A/.tmp", d + "A/" + kHiddenMarkerName);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        std::string dir = base_ + "Tree/";
        fs::remove_all(dir);
        fs::create_directories(dir + "A");
        fs::create_directories(dir + "B");
        WriteFile(dir + "B/" + kHiddenMarkerName, "");
        ASSERT_EQ(Children(dir), (std::vector<std::string>{"A", "B hidden"}));
        c.apply(dir);
        std::vector<std::string> cached = Children(dir);
        ClearListingCacheForTesting();
        EXPECT_EQ(cached, Children(dir));
        // Without this check, a case whose change had no effect would pass, as both listings would
        // still equal the starting one.
        EXPECT_NE(cached, (std::vector<std::string>{"A", "B hidden"}));
    }
}

TEST_F(DirCacheTest, OnlyChangesOfListedNamesDropAScan)
{
    std::string folder = base_ + "INBOX";
    int fills = 0;
    bool hit = false;
    Counted(folder, &fills, &hit);
    Counted(folder, &fills, &hit);
    EXPECT_TRUE(hit);
    // Neither name matches "*.MSG", so the kept scan must survive although the directory itself
    // has changed.
    WriteFile(folder + "/uid", "5");
    WriteFile(folder + "/.zov-tmp-1", "x");
    Counted(folder, &fills, &hit);
    EXPECT_TRUE(hit);
    WriteFile(folder + "/0000000001-100000.MSG", "x");
    Counted(folder, &fills, &hit);
    EXPECT_FALSE(hit);
    // One fill for the first listing and one after the message file appeared. The two hits added
    // none.
    EXPECT_EQ(fills, 2);
}

TEST_F(DirCacheTest, AMaildropListingGoesWithAnyChangeOfWhatTheImportReads)
{
    // `drops` says whether the change must discard the kept listing: true expects a miss and a
    // second fill, false a hit and still one fill.
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> apply;
        bool drops;
    };
    const Case cases[] = {
        {"a file delivered by a rename",
         [](const std::string& d) {
             // Writing the temporary must not matter by itself, as a later case checks, so here it
             // is the rename to b.MSG that has to drop the listing.
             WriteFile(d + ".zov-tmp-1", "x");
             fs::rename(d + ".zov-tmp-1", d + "b.MSG");
         },
         true},
        {"a file linked in",
         [](const std::string& d) {
             // "../outside" lies beside the maildrop, so writing it is no event there and only the
             // link counts. The lower-case extension checks that "*.MSG" matches in any case.
             WriteFile(d + "../outside", "x");
             fs::create_hard_link(d + "../outside", d + "b.msg");
         },
         true},
        {"a file removed", [](const std::string& d) { fs::remove(d + "a.MSG"); }, true},
        {"a file written in place", [](const std::string& d) { std::ofstream(d + "a.MSG", std::ios::app) << "more"; },
         true},
        {"a file's mode changed",
         [](const std::string& d) { fs::permissions(d + "a.MSG", fs::perms::owner_read); }, true},
        {"imap.idx replaced",
         [](const std::string& d) {
             WriteFile(d + ".zov-tmp-2", "ZOV-IMAP-INDEX 1\n");
             fs::rename(d + ".zov-tmp-2", d + "imap.idx");
         },
         true},
        {"imap.idx written in place", [](const std::string& d) { WriteFile(d + "imap.idx", "ZOV-IMAP-INDEX 1\n"); },
         true},
        {"$offpop3 created", [](const std::string& d) { WriteFile(d + "$OFFPOP3", ""); }, true},
        {"another file written", [](const std::string& d) { WriteFile(d + "notes.TXT", "x"); }, false},
        {"a temporary written", [](const std::string& d) { WriteFile(d + ".zov-tmp-3", "x"); }, false},
        {"the maildrop lock taken and released",
         [](const std::string& d) {
             WriteFile(d + "$LockFile", "");
             fs::remove(d + "$LockFile");
         },
         false},
        {"a folder created and removed",
         [](const std::string& d) {
             // The name matches "*.MSG" but belongs to a directory, so the name alone must not
             // drop the listing.
             fs::create_directory(d + "Folder.MSG");
             fs::remove(d + "Folder.MSG");
         },
         false},
        {"a message of a folder written", [](const std::string& d) { PutMessage(d + "INBOX", 9); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = base_ + "drop/";
        fs::remove_all(dir);
        // The linked-in case puts this file beside `dir`, where the remove_all above does not
        // reach it.
        fs::remove(base_ + "outside");
        fs::create_directories(dir + "INBOX");
        // Both files exist before the first listing, so the in-place cases change known files and
        // create none.
        WriteFile(dir + "a.MSG", "x");
        WriteFile(dir + "imap.idx", "");
        int fills = 0;
        bool hit = false;
        Counted(dir, &fills, &hit, ListingKind::Maildrop);
        Counted(dir, &fills, &hit, ListingKind::Maildrop);
        ASSERT_TRUE(hit);
        c.apply(dir);
        Counted(dir, &fills, &hit, ListingKind::Maildrop);
        EXPECT_EQ(hit, !c.drops);
        EXPECT_EQ(fills, c.drops ? 2 : 1);
    }
}

TEST_F(DirCacheTest, AWalkSeesAChangeAtAnyLevel)
{
    // The tree holds A/x/q, A/y and B/z, and the cases change it at the first, second or third
    // level.
    const Change changes[] = {
        {"child renamed", [](const std::string& t) { fs::rename(t + "A", t + "C"); }},
        {"child replaced",
         [](const std::string& t) {
             fs::rename(t + "A", t + "Old");
             fs::create_directories(t + "A/w");
         }},
        {"level above replaced with the same names below",
         [](const std::string& t) {
             // The path A/x exists before and after but is another directory. A listing kept by
             // path alone would still show q below it, while the walk must give A/x/r, with the
             // old tree now under Old.
             fs::rename(t + "A", t + "Old");
             fs::create_directories(t + "A/x/r");
         }},
        {"grandchild created", [](const std::string& t) { fs::create_directory(t + "A/x/new"); }},
        {"grandchild hidden", [](const std::string& t) { WriteFile(t + "A/y/" + kHiddenMarkerName, ""); }},
        {"grandchild moved to another child", [](const std::string& t) { fs::rename(t + "A/x", t + "B/x"); }},
        {"renamed by another process",
         [](const std::string& t) {
             pid_t pid = ::fork();
             if (pid == 0) {
                 ::_exit(::rename((t + "A/x/q").c_str(), (t + "A/y/q").c_str()) == 0 ? 0 : 1);
             }
             int status = 0;
             ::waitpid(pid, &status, 0);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         }},
    };
    // The walk goes depth first and lists each folder before those below it, so A/x/q comes before
    // A/y.
    const std::vector<std::string> before = {"A", "A/x", "A/x/q", "A/y", "B", "B/z"};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        std::string top = base_ + "Tree/";
        fs::remove_all(top);
        for (const char* dir : {"A/x/q", "A/y", "B/z"}) {
            fs::create_directories(top + dir);
        }
        // The cases get the path with a trailing slash, the walk without one, because it puts its
        // own slash before each child name.
        ASSERT_EQ(WalkNames(base_ + "Tree"), before);
        // The second walk runs over listings the first one left, and must give the same names
        // before anything is changed.
        ASSERT_EQ(WalkNames(base_ + "Tree"), before);
        c.apply(top);
        std::vector<std::string> cached = WalkNames(base_ + "Tree");
        ClearListingCacheForTesting();
        EXPECT_EQ(cached, WalkNames(base_ + "Tree"));
        EXPECT_NE(cached, before);
    }
}

TEST_F(DirCacheTest, AWalkTakesAChildFromTheCacheOnlyBelowTheParentItWasReadIn)
{
    std::string parent = base_ + "P";
    std::string child = parent + "/C";
    fs::create_directories(child);
    fs::create_directories(base_ + "Q");
    int fills = 0;
    auto fill = [&fills](int, const ChildWatch&) {
        ++fills;
        return std::make_shared<int>(fills);
    };
    // Device and inode number together identify a directory whatever path leads to it, which is
    // what the walk compares for the parent.
    auto idOf = [](const std::string& path) {
        struct stat st;
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return DirectoryId{st.st_dev, st.st_ino};
    };
    ListingWalk walk;
    DirectoryId id;
    bool hit = false;
    // Nothing is kept yet, so this call fills the listing and also reports the child's own id
    // through `id`.
    walk.Child(ListingKind::ChildFolders, child, idOf(parent), fill, &id, &hit);
    EXPECT_FALSE(hit);
    EXPECT_EQ(id, idOf(child));
    walk.Child(ListingKind::ChildFolders, child, idOf(parent), fill, &id, &hit);
    EXPECT_TRUE(hit);
    // Reached from another directory, the path is opened to prove it
    // (the same directory: its listing stays).
    walk.Child(ListingKind::ChildFolders, child, idOf(base_ + "Q"), fill, &id, &hit);
    EXPECT_FALSE(hit);
    // A miss here does not mean a new fill: the directory had to be opened again, but it proved to
    // be the same one, so the count stays at 1.
    EXPECT_EQ(fills, 1);
    // A path no longer there: nothing, and nothing cached.
    fs::remove(child);
    // The parent is unchanged and its id still fits, so only the removal of the child can keep the
    // kept listing from being returned.
    ListingWalk later;
    EXPECT_EQ(later.Child(ListingKind::ChildFolders, child, idOf(parent), fill, &id, &hit), nullptr);
}

TEST_F(DirCacheTest, ADescriptorOfAnotherDirectoryUnderTheSamePathIsReadAgain)
{
    // No event involved: the key is a path, the read is a descriptor.
    std::string folder = base_ + "INBOX";
    std::string other = base_ + "Other";
    fs::create_directory(other);
    int fills = 0;
    bool hit = false;
    Counted(folder, &fills, &hit);
    int fd = ::open(other.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The key is the same as in the call before, but the descriptor belongs to Other. Going by the
    // path alone would return the listing of INBOX.
    CachedListing(
        ListingKind::FolderScan, folder, "*.MSG", fd,
        [&](int, const ChildWatch&) {
            ++fills;
            return std::make_shared<int>(0);
        },
        &hit);
    ::close(fd);
    EXPECT_FALSE(hit);
    EXPECT_EQ(fills, 2);
}

TEST_F(DirCacheTest, AnOverflowDropsEverything)
{
    fs::create_directory(base_ + "Other");
    int fills = 0;
    bool hit = false;
    Counted(base_ + "INBOX", &fills, &hit);
    Counted(base_ + "Other", &fills, &hit);
    ASSERT_EQ(ListingCacheCountsForTesting().entries, 2u);
    // The kernel reports an overflow with wd -1 and no name: events were lost, and nothing tells
    // for which directory. Any kept listing may then be out of date, so all must go. The zeroed
    // `len` makes this a complete record of sizeof bytes.
    inotify_event overflow{};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    HandleListingEventsForTesting(&overflow, sizeof overflow);
    EXPECT_EQ(ListingCacheCountsForTesting().entries, 0u);
    EXPECT_EQ(ListingCacheCountsForTesting().watches, 0u);
    Counted(base_ + "INBOX", &fills, &hit);
    EXPECT_FALSE(hit);
    // Two fills before the overflow and one after it.
    EXPECT_EQ(fills, 3);
}

TEST_F(DirCacheTest, TheBoundEvictsTheOldestAndItsWatch)
{
    SetListingCacheLimitsForTesting(2, 100);
    for (const char* name : {"A", "B", "C"}) {
        fs::create_directory(base_ + name);
    }
    int fills = 0;
    bool hit = false;
    // With room for two entries, adding C pushes out A, the oldest, and leaves B and C.
    for (const char* name : {"A", "B", "C"}) {
        Counted(base_ + name, &fills, &hit);
    }
    EXPECT_EQ(ListingCacheCountsForTesting().entries, 2u);
    // Each of these scans holds one watch, so a count of 3 would mean that the watch of A outlived
    // its entry.
    EXPECT_EQ(ListingCacheCountsForTesting().watches, 2u);
    Counted(base_ + "C", &fills, &hit);
    EXPECT_TRUE(hit);
    Counted(base_ + "A", &fills, &hit);
    EXPECT_FALSE(hit);
    // Three fills from the loop and one for A, which had been evicted. C was still kept and added
    // none.
    EXPECT_EQ(fills, 4);

    // A child listing needing more watches than allowed is not kept.
    SetListingCacheLimitsForTesting(100, 2);
    std::vector<std::string> children = Children(base_);
    // The caller still gets the full list: the limit governs what is kept, not what is returned.
    EXPECT_EQ(children.size(), 4u); // A B C INBOX
    EXPECT_LE(ListingCacheCountsForTesting().watches, 2u);
}

} // namespace
