// FILETIME conversions and the reading and setting of file times.
#include "platform/files/files.h"
#include "platform/files/tests/temproot.h"

#include "platform/base/lasterror.h"

TEST(FileTime, ConversionsAgreeWithTheCalendar)
{
    struct Case {
        time_t unixTime;
        long nsec;
        std::uint64_t fileTime;
    };
    // FILETIME counts 100 ns units from 1601, which is 11644473600 seconds before 1970. For the
    // third row, 1710055800 + 11644473600 = 13354529400 seconds, times 10000000, plus 1234567
    // units, gives 133545294001234567.
    const Case cases[] = {
        {0, 0, 116444736000000000ULL},
        {-11644473600, 0, 0},                       // 1601-01-01
        {1710055800, 123456789, 133545294001234567}, // 2024-03-10 07:30:00.1234567 UTC
        {-1, 999999900, 116444735999999999ULL},      // just before 1970
    };
    for (const Case& c : cases) {
        timespec ts{c.unixTime, c.nsec};
        EXPECT_EQ(FileTimeToUint64(FileTimeFromTimespec(ts)), c.fileTime) << c.unixTime;
        timespec back = TimespecFromFileTime(FileTimeFromUint64(c.fileTime));
        EXPECT_EQ(back.tv_sec, c.unixTime);
        // Digits below 100 ns are lost on the way: 123456789 comes back as 123456700.
        EXPECT_EQ(back.tv_nsec, c.nsec / 100 * 100);
        // Seconds must round down, not toward zero: the last row lies 100 ns before 1970 and has
        // to give -1, not 0.
        EXPECT_EQ(UnixTimeFromFileTime(FileTimeFromUint64(c.fileTime)), c.unixTime);
    }
    // Every hex digit differs, so swapped halves would show.
    FILETIME split = FileTimeFromUint64(0x0123456789ABCDEFULL);
    EXPECT_EQ(split.dwHighDateTime, 0x01234567u);
    EXPECT_EQ(split.dwLowDateTime, 0x89ABCDEFu);

    SYSTEMTIME st;
    FILETIME ft = FileTimeFromUint64(133545294001234567ULL);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 10);
    EXPECT_EQ(st.wDayOfWeek, 0); // a Sunday
    EXPECT_EQ(st.wHour, 7);
    EXPECT_EQ(st.wMinute, 30);
    EXPECT_EQ(st.wSecond, 0);
    EXPECT_EQ(st.wMilliseconds, 123);
    // A value with the top bit set is refused.
    FILETIME bad = FileTimeFromUint64(0x8000000000000000ULL);
    EXPECT_FALSE(FileTimeToSystemTime(&bad, &st));

    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // The two clocks are read one after the other, so a second may tick over in between.
    EXPECT_LE(std::llabs(static_cast<long long>(UnixTimeFromFileTime(now) - time(nullptr))), 2);
}

class FileTimesTest : public TempRootTest {};

TEST_F(FileTimesTest, SetTimesKeepsWhatIsNotGiven)
{
    std::string path = P("$LockFile");
    Write(path, "");
    SetTimes(path, 1500000000, 1600000000, 500);
    FILETIME access = FileTimeFromUnixTime(1700000000);
    // A null pointer means "leave this time alone": access moves to 1700000000 while the write
    // time keeps even its 500 ns, which are the 5 units checked below.
    ASSERT_TRUE(SetFileTimes(path.c_str(), &access, nullptr));
    FILETIME a, w;
    ASSERT_TRUE(GetFileTimes(path.c_str(), nullptr, &a, &w));
    EXPECT_EQ(UnixTimeFromFileTime(a), 1700000000);
    EXPECT_EQ(FileTimeToUint64(w), FileTimeToUint64(FileTimeFromUnixTime(1600000000)) + 5);

    FILETIME write = FileTimeFromUint64(FileTimeToUint64(FileTimeFromUnixTime(1234567890)) + 1234567);
    int fd = OpenFileNoFollow(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The descriptor variant follows the same rule, here with the access time left out.
    ASSERT_TRUE(SetFileTimesFd(fd, nullptr, &write));
    FILETIME c2, a2, w2;
    ASSERT_TRUE(GetFileTimesFd(fd, &c2, &a2, &w2));
    close(fd);
    EXPECT_EQ(FileTimeToUint64(w2), FileTimeToUint64(write));
    EXPECT_EQ(UnixTimeFromFileTime(a2), 1700000000);
    struct stat st = Stat(path);
    // For a file, the creation time reported is the status-change time. Setting times or renaming
    // therefore makes a file look newly created.
    EXPECT_EQ(FileTimeToUint64(c2), FileTimeToUint64(FileTimeFromTimespec(st.st_ctim)));

    EXPECT_FALSE(GetFileTimes(P("none").c_str(), &a, &a, &a));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetFileTimes(P("none").c_str(), &a, &a));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}
