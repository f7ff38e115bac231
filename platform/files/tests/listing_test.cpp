// Listings: snapshots sorted by names folded to upper case, every entry
// included, case-blind `*` and `?`, the FindFirstFile family, and finding
// a name whose stored spelling differs in case.
#include "platform/files/files.h"
#include "platform/files/tests/temproot.h"

#include "platform/base/lasterror.h"

#include <sys/stat.h>

#include <vector>

namespace {
// Checks the order of names, wildcard matching, directory listings and case-blind look-ups. The
// order and wildcard tests call plain functions on strings; the others run on a directory that the
// fixture fills afresh for each test. Each file there holds its own name as content, so its
// expected size is the length of its name. Listings are reduced to their names in the order
// returned, so that one comparison covers content, order and completeness.
std::vector<std::string> NamesOf(const std::vector<FileEntry>& entries)
{
    std::vector<std::string> names;
    for (const FileEntry& e : entries) {
        names.push_back(e.name);
    }
    return names;
}

class ListingTest : public TempRootTest {
protected:
    void SetUp() override
    {
        // The base has to run first: it sets root_, from which P builds the path.
        TempRootTest::SetUp();
        dir_ = P("home/ann/INETMAIL/INBOX");
        std::filesystem::create_directories(dir_);
        // The names are picked to collide with the rules: "azb" and "a_b" swap places under a
        // lower-case fold, the extension comes in both cases, and "x.MSG.bak" has it in the
        // middle.
        for (const char* name : {"azb", "a_b", "B", "a", ".hidden-looking", "$LockFile", "uid",
                                 "0000000002-100000.MSG", "0000000010-010000.msg", "x.MSG.bak"}) {
            Write(dir_ + "/" + name, std::string(name));
        }
        std::filesystem::create_directories(dir_ + "/Sub");
    }
    std::vector<std::string> List(const char* pattern)
    {
        std::vector<FileEntry> entries;
        // EXPECT, since ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(ListDirectory(dir_.c_str(), pattern, &entries)) << pattern;
        return NamesOf(entries);
    }
    std::string dir_;
};
} // namespace

TEST(FoldedOrder, FollowsUpperCaseFold)
{
    // The upper-case fold puts "_" (0x5F) after the letters, unlike a
    // lower-case fold.
    EXPECT_TRUE(FoldedNameLess("azb", "a_b"));
    // "Z" is 0x5A and sorts before "_", while "z" at 0x7A would sort after it.
    EXPECT_FALSE(FoldedNameLess("a_b", "azb"));
    EXPECT_TRUE(FoldedNameLess("a", "B"));
    // A folded prefix comes before the longer name, although raw bytes would put "ABC" first.
    EXPECT_TRUE(FoldedNameLess("ab", "ABC"));
    // "$" is 0x24 and "0" is 0x30, so names with "$" come before numbered messages.
    EXPECT_TRUE(FoldedNameLess("$LockFile", "0"));
    // Equal when folded: byte order decides, so the order is total.
    EXPECT_TRUE(FoldedNameLess("INBOX", "inbox"));
    EXPECT_FALSE(FoldedNameLess("inbox", "INBOX"));
    // A name is not less than itself, which std::sort requires of its comparison.
    EXPECT_FALSE(FoldedNameLess("same", "same"));
}

TEST(Wildcards, MatchWithoutRegardToCase)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Each `?` takes exactly one character, so five or seven digits fail where six pass. A final
    // ".*" may also match nothing, which lets "*.*" find "uid", and a final "." after a stem
    // without a dot accepts only names without a dot.
    const Case cases[] = {
        {"*", "anything", true},
        {"*", ".dot", true},
        {"*.MSG", "b1234567890.msg", true},
        {"*.msg", "B1.MSG", true},
        {"*.MSG", "x.MSG.bak", false},
        {"*-??????.MSG", "0000000001-100000.MSG", true},
        {"*-??????.MSG", "0000000001-10000.MSG", false},
        {"*-??????.MSG", "0000000001-1000000.MSG", false},
        {"*-??????.MSG", "a-b-100000.MSG", true}, // `*` backtracks past the first "-"
        {"?", "", false},
        {"a?c", "ABC", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"inbox", "INBOX", true},
        {"inbox", "INBOX2", false},
        // As the callers expect of the system's matching:
        {"*.*", "uid", true},
        {"*.*", "$offpop3", true},
        {"*.*", "a.b", true},
        {"abc.*", "ABC", true},
        {"abc.*", "abc.txt", true},
        {"abc.*", "abcd", false},
        {"*.", "$LockFile", true},
        {"*.", "B1.MSG", false},
        {"", "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

TEST_F(ListingTest, SnapshotIsSortedAndIncludesEveryEntry)
{
    // A null pattern lists everything. "$" (0x24), "." (0x2E) and the digits (from 0x30) come
    // before the letters.
    EXPECT_EQ(List(nullptr), (std::vector<std::string>{"$LockFile", ".hidden-looking", "0000000002-100000.MSG",
                                                       "0000000010-010000.msg", "a", "azb", "a_b", "B", "Sub",
                                                       "uid", "x.MSG.bak"}));
    // The pattern has to reach the end of the name, which leaves out "x.MSG.bak".
    EXPECT_EQ(List("*.MSG"), (std::vector<std::string>{"0000000002-100000.MSG", "0000000010-010000.msg"}));
    EXPECT_EQ(List("*-??????.MSG"), (std::vector<std::string>{"0000000002-100000.MSG", "0000000010-010000.msg"}));
    EXPECT_EQ(List("A*"), (std::vector<std::string>{"a", "azb", "a_b"}));
    // No match is an empty list and still a success, as List expects TRUE.
    EXPECT_EQ(List("*.nothing"), std::vector<std::string>{});

    std::vector<FileEntry> entries;
    ASSERT_TRUE(ListDirectory(dir_.c_str(), "*", &entries));
    for (const FileEntry& e : entries) {
        if (e.name == "Sub") {
            EXPECT_EQ(e.attributes, FILE_ATTRIBUTE_DIRECTORY);
            EXPECT_EQ(e.size, 0u);
        } else {
            EXPECT_EQ(e.attributes, FILE_ATTRIBUTE_NORMAL) << e.name;
            EXPECT_EQ(e.size, e.name.size()) << e.name;
        }
        // The time depends on when the fixture ran, so it is only checked to be set.
        EXPECT_NE(FileTimeToUint64(e.lastWriteTime), 0u);
    }

    EXPECT_FALSE(ListDirectory(P("home/nobody").c_str(), "*", &entries));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A file given as the directory reports the same error as a missing directory.
    EXPECT_FALSE(ListDirectory((dir_ + "/uid").c_str(), "*", &entries));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(ListingTest, NamesListingAgreesWithTheFullOne)
{
    // A hidden directory, a symlink to a directory and a fifo are added, because two listings that
    // agree on plain files may still classify these differently.
    std::filesystem::create_directories(dir_ + "/Hidden");
    ASSERT_TRUE(SetFileAttributes((dir_ + "/Hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
    std::filesystem::create_symlink("Sub", dir_ + "/link");
    ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    for (const char* pattern : {"*", "*.MSG", "A*", "*.nothing"}) {
        std::vector<FileEntry> full;
        std::vector<FileNameEntry> names;
        ASSERT_TRUE(ListDirectory(dir_.c_str(), pattern, &full));
        ASSERT_TRUE(ListDirectoryNames(dir_.c_str(), pattern, &names));
        // ASSERT, because the loop below indexes `names` by the size of `full`.
        ASSERT_EQ(names.size(), full.size()) << pattern;
        for (std::size_t i = 0; i < full.size(); ++i) {
            EXPECT_EQ(names[i].name, full[i].name) << pattern;
            EXPECT_EQ(names[i].attributes, full[i].attributes) << full[i].name;
        }
    }
    std::vector<FileNameEntry> names;
    // The last argument keeps only entries with that attribute. Two results show that "link" does
    // not count as a directory, though it points to one.
    ASSERT_TRUE(ListDirectoryNames(dir_.c_str(), "*", &names, FILE_ATTRIBUTE_DIRECTORY));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name, "Hidden");
    // The filter tests for the bit and not for equality, so the hidden directory passes with both
    // bits set.
    EXPECT_EQ(names[0].attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(names[1].name, "Sub");
    EXPECT_FALSE(ListDirectoryNames(P("home/nobody").c_str(), "*", &names));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(ListingTest, FindFirstFileWalksOneSnapshot)
{
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile((dir_ + "/*.msg").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "0000000002-100000.MSG");
    // The content is the name: 10 digits, "-", 6 digits and ".MSG" make 21 bytes.
    EXPECT_EQ(data.nFileSizeLow, 21u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // An entry added meanwhile does not disturb the walk.
    Write(dir_ + "/0000000003-100000.MSG", "late");
    // The late name sorts between the two matches, so a walk that read the directory live could
    // return it here.
    ASSERT_TRUE(FindNextFile(find, &data));
    EXPECT_STREQ(data.cFileName, "0000000010-010000.msg");
    EXPECT_FALSE(FindNextFile(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    // Reaching the end does not release the handle; it still has to be closed.
    EXPECT_TRUE(FindClose(find));

    // A name without wildcards finds its entry in any case.
    find = FindFirstFile((P("home/ann/INETMAIL") + "/inbox").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "INBOX");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(FindClose(find));

    // The two failures are told apart: nothing matches in an existing directory, or the directory
    // itself is missing.
    EXPECT_EQ(FindFirstFile((dir_ + "/*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFile(P("missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ListingTest, NamesAreFoundWithoutRegardToCase)
{
    std::string actual;
    ASSERT_TRUE(FindFileNoCase(dir_.c_str(), "$lockfile", &actual));
    EXPECT_EQ(actual, "$LockFile");
    ASSERT_TRUE(FindFileNoCase(dir_.c_str(), "SUB", &actual));
    EXPECT_EQ(actual, "Sub");
    // Where two spellings exist, the exact one wins, else the first in order.
    Write(dir_ + "/Uid", "x");
    ASSERT_TRUE(FindFileNoCase(dir_.c_str(), "Uid", &actual));
    EXPECT_EQ(actual, "Uid");
    // "uid" and "Uid" are equal when folded, so bytes decide: "U" (0x55) comes before "u" (0x75).
    ASSERT_TRUE(FindFileNoCase(dir_.c_str(), "UID", &actual));
    EXPECT_EQ(actual, "Uid");
    // The whole name has to match; a prefix of "uid" is not enough.
    EXPECT_FALSE(FindFileNoCase(dir_.c_str(), "ui", &actual));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(FindFileNoCase(dir_.c_str(), "a/b", &actual));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

    std::string path;
    EXPECT_TRUE(ResolvePathNoCase(P("home/ann").c_str(), "inetmail/inbox/sub", &path));
    EXPECT_EQ(path, P("home/ann/INETMAIL/INBOX/Sub"));
    // The result is FALSE because "New" does not exist, yet the path is filled in: the part found
    // in its stored spelling, the rest as given.
    EXPECT_FALSE(ResolvePathNoCase(P("home/ann").c_str(), "inetmail/New/Deeper", &path));
    EXPECT_EQ(path, P("home/ann/INETMAIL/New/Deeper"));
}
