// X_MoveFile: every outcome has its own code, none waits for ever, and
// nothing is ever replaced.
#include "delivery/spool/movefile.h"

#include "spooltest.h"

#include <stop_token>

namespace {

// Moves a file out of the queue directory and checks the returned code together with what is left
// on disk. The table varies source, target and stop request; the other tests take away the source
// directory or put the target on another file system. A result of 0 means moved, and the table
// checks after a failure that an existing source or target is still there.
class MoveFileTest : public SpoolTest {};

TEST_F(MoveFileTest, ResultCodes)
{
    std::stop_source stopped;
    stopped.request_stop();
    struct Case {
        const char* name;
        bool source;      // the source file exists
        bool target;      // the target exists already
        const char* to;   // below the queue directory
        bool stop;
        DWORD expected;
    };
    // A requested stop does not prevent a move that can succeed; it only changes the code of a
    // failure, as the same existing target gives ERROR_ALREADY_EXISTS without it. A missing source
    // is reported ahead of a missing target directory.
    const Case cases[] = {
        {"moved", true, false, "X.$CP", false, 0},
        {"moved although stopping", true, false, "X.$CP", true, 0},
        {"target exists", true, true, "X.$CP", false, ERROR_ALREADY_EXISTS},
        {"target directory missing", true, false, "nodir/X.$CP", false, ERROR_PATH_NOT_FOUND},
        {"source missing", false, false, "X.$CP", false, ERROR_FILE_NOT_FOUND},
        {"source missing, target directory missing too", false, false, "nodir/X.$CP", false, ERROR_FILE_NOT_FOUND},
        {"failure while stopping", true, true, "X.$CP", true, ERROR_OPERATION_ABORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are cleared first, since a successful case leaves X.$CP behind and the next
        // one would find its target taken.
        std::filesystem::remove(queue_ + "X.RCP");
        std::filesystem::remove(queue_ + "X.$CP");
        if (c.source) {
            Write(queue_ + "X.RCP", "source");
        }
        if (c.target) {
            Write(queue_ + "X.$CP", "target");
        }
        std::string to = queue_ + c.to;
        DWORD result = X_MoveFile((queue_ + "X.RCP").c_str(), to.c_str(),
                                  c.stop ? stopped.get_token() : std::stop_token());
        EXPECT_EQ(result, c.expected);
        if (result == 0) {
            EXPECT_FALSE(Exists(queue_ + "X.RCP"));
            EXPECT_EQ(Read(to), "source");
        } else {
            EXPECT_EQ(Exists(queue_ + "X.RCP"), c.source);
            if (c.target) {
                EXPECT_EQ(Read(queue_ + "X.$CP"), "target");
            }
        }
    }
}

TEST_F(MoveFileTest, SourceDirectoryMissingIsNotFound)
{
    EXPECT_EQ(X_MoveFile((spool_ + "gone/X.RCP").c_str(), (queue_ + "X.$CP").c_str(), {}), ERROR_FILE_NOT_FOUND);
}

TEST_F(MoveFileTest, NoCopyAcrossFileSystems)
{
    struct stat here {}, shm {};
    // Differing st_dev values prove that a rename between the two places must fail; otherwise the
    // test has nothing to show.
    if (stat(queue_.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char tmpl[] = "/dev/shm/zov-spool-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string other = std::string(tmpl) + "/X.$CP";
    Write(queue_ + "X.RCP", "source");
    EXPECT_EQ(X_MoveFile((queue_ + "X.RCP").c_str(), other.c_str(), {}), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(Exists(queue_ + "X.RCP"));
    EXPECT_FALSE(Exists(other));
    std::filesystem::remove_all(tmpl);
}

} // namespace
