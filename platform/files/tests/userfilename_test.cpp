// Per-user files are found by probing the name as given, in upper case and
// in lower case: every spelling the editors and the services write is
// found, other mixes of case are not, and the given spelling wins.
#include "platform/files/files.h"
#include "platform/files/tests/temproot.h"

#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
class UserFileNameTest : public TempRootTest {
protected:
    void SetUp() override
    {
        TempRootTest::SetUp();
        box_ = P("home/ann/INETMAIL/INBOX");
        std::filesystem::create_directories(box_);
    }
    std::string box_;
};
} // namespace

TEST_F(UserFileNameTest, EachProbedSpellingIsFound)
{
    struct Case {
        const char* stored; // the file on disk
        const char* asked;  // the name the reader uses
        const char* found;  // nullptr: not found
    };
    const Case cases[] = {
        {"NQT.CTL", "NQT.CTL", "NQT.CTL"},           // account manager
        {"nqt.ctl", "NQT.CTL", "nqt.ctl"},           // user CGI
        {"size.ctl", "SIZE.CTL", "size.ctl"},        // written lower, read upper
        {"SIZE.CTL", "size.ctl", "SIZE.CTL"},
        {"apop.dat", "APOP.DAT", "apop.dat"},
        {"APOP.DAT", "apop.dat", "APOP.DAT"},
        {"$Shared", "$Shared", "$Shared"},
        {"$SHARED", "$Shared", "$SHARED"},
        {"$shared", "$Shared", "$shared"},
        {"$OFFPOP3", "$offpop3", "$OFFPOP3"},
        {"autorply.txt", "AUTORPLY.TXT", "autorply.txt"},
        {"Forward.lst", "Forward.lst", "Forward.lst"}, // a forward list as the control file names it
        {"FORWARD.LST", "Forward.lst", "FORWARD.LST"},
        {"Nqt.Ctl", "NQT.CTL", nullptr},             // neither as given nor folded
        {"Autorply.Txt", "AUTORPLY.TXT", nullptr},
        {"NOREPLY.TXT", "REPLIED.TXT", nullptr},
    };
    for (const Case& c : cases) {
        Write(box_ + "/" + c.stored, "x");
        std::string actual = "unchanged";
        BOOL found = FindUserFileName(box_.c_str(), c.asked, &actual);
        if (c.found) {
            EXPECT_TRUE(found) << c.stored << " as " << c.asked;
            EXPECT_EQ(actual, c.found) << c.stored << " as " << c.asked;
        } else {
            EXPECT_FALSE(found) << c.stored << " as " << c.asked;
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
            EXPECT_EQ(actual, "unchanged");
        }
        int dir = open(box_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir, 0);
        actual = "unchanged";
        EXPECT_EQ(FindUserFileNameAt(dir, c.asked, &actual), found) << c.stored << " as " << c.asked;
        EXPECT_EQ(actual, c.found ? c.found : "unchanged");
        close(dir);
        std::filesystem::remove(box_ + "/" + c.stored);
    }
}

TEST_F(UserFileNameTest, GivenSpellingWinsAndBadNamesAndPathsFail)
{
    Write(box_ + "/NQT.CTL", "upper");
    Write(box_ + "/nqt.ctl", "lower");
    std::string actual;
    ASSERT_TRUE(FindUserFileName(box_.c_str(), "nqt.ctl", &actual));
    EXPECT_EQ(actual, "nqt.ctl");
    ASSERT_TRUE(FindUserFileName(box_.c_str(), "Nqt.Ctl", &actual));
    EXPECT_EQ(actual, "NQT.CTL"); // upper case is probed before lower case
    // A symlink is present as itself, so no twin is taken in its place.
    ASSERT_EQ(symlink("/etc/passwd", (box_ + "/NOREPLY.TXT").c_str()), 0);
    Write(box_ + "/noreply.txt", "x");
    ASSERT_TRUE(FindUserFileName(box_.c_str(), "NOREPLY.TXT", &actual));
    EXPECT_EQ(actual, "NOREPLY.TXT");

    for (const char* bad : {"", ".", "..", "a/b"}) {
        EXPECT_FALSE(FindUserFileName(box_.c_str(), bad, &actual)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << bad;
    }
    EXPECT_FALSE(FindUserFileName(P("home/bob/INETMAIL/INBOX").c_str(), "NQT.CTL", &actual));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The directory itself is reached without following a symlink.
    ASSERT_EQ(symlink(box_.c_str(), P("home/ann/link").c_str()), 0);
    EXPECT_FALSE(FindUserFileName(P("home/ann/link").c_str(), "NQT.CTL", &actual));
    EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
}
