// Keys, values, names, codes and hives of the registry calls.
#include "platform/registry/tests/regtestroot.h"

#include <sqlite3.h>

#include <cstring>

namespace {
// Runs the registry calls against real hive files and pins down what callers see: result codes,
// reported sizes, stored spelling, order and handle rights. The tests set up keys through fixture
// helpers such as Make and Create, then check them through the calls themselves. Where the calls
// cannot show the stored state, CountRows opens a hive file read-only with plain SQLite. It gives
// -1 when the file cannot be opened or the statement yields no row, so a failure is not mistaken
// for a count of 0.
int CountRows(const std::string& file, const char* sql)
{
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            count = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    // SQLite usually sets the handle even when opening fails, and closing a null one does nothing,
    // so this runs on both paths. The statement is finalized first, because an open one would keep
    // sqlite3_close from closing.
    sqlite3_close(db);
    return count;
}
} // namespace

// Makes no key of its own, so the keys found here have to be present beforehand. Whole lists are
// compared, so an extra key fails the test just as a missing one does.
TEST_F(RegistryTest, FirstUseHasTheStandardKeys)
{
    HKEY key = nullptr;
    EXPECT_EQ(Open("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", &key, KEY_READ), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Open("SOFTWARE", &key, KEY_READ), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE), (std::vector<std::string>{"SOFTWARE", "SYSTEM"}));
    EXPECT_EQ(SubkeysOf("SYSTEM\\CurrentControlSet\\Services"), (std::vector<std::string>{"Tcpip"}));
}

TEST_F(RegistryTest, CreateMakesEveryLevelAndReportsDisposition)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\One\\Two\\Three", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\ONE\\two\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // Relative creation below an open handle, and the stored spelling.
    HKEY below = nullptr;
    ASSERT_EQ(RegCreateKeyEx(key, "Four", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(below);
    RegCloseKey(key);
    EXPECT_EQ(SubkeysOf("SOFTWARE\\one"), (std::vector<std::string>{"Two"}));
    // Ordered by name, not by creation: Four was made after Three.
    EXPECT_EQ(SubkeysOf("SOFTWARE\\ONE\\TWO"), (std::vector<std::string>{"Four", "Three"}));
}

// The paths run in order on one set of keys, and each is opened before it is created, so
// ERROR_FILE_NOT_FOUND can turn into ERROR_SUCCESS for the same path. The last check expects only
// the 255-character name below P, so the refused 256-character one left nothing there.
TEST_F(RegistryTest, KeyPathRules)
{
    Make("SOFTWARE\\P");
    std::string longest(255, 'k');
    std::string tooLong(256, 'k');
    struct Case {
        std::string path;
        LONG open;
        LONG create;
    } cases[] = {
        {"SOFTWARE\\P\\", ERROR_SUCCESS, ERROR_SUCCESS},
        {"SOFTWARE\\P\\\\", ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {"SOFTWARE\\\\P", ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {"\\SOFTWARE\\P", ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {"SOFTWARE\\P\\" + longest, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
        {"SOFTWARE\\P\\" + tooLong, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {"SOFTWARE\\Missing\\Deeper", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
        {"HARDWARE\\X", ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        HKEY key = nullptr;
        EXPECT_EQ(Open(c.path, &key, KEY_READ), c.open) << c.path;
        if (key) {
            RegCloseKey(key);
        }
        key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr),
                  c.create)
            << c.path;
        if (key) {
            RegCloseKey(key);
        }
    }
    // A refused path creates nothing on the way.
    EXPECT_EQ(SubkeysOf("SOFTWARE\\P"), (std::vector<std::string>{longest}));
}

TEST_F(RegistryTest, ValuesKeepTheirBytesTypeAndSpelling)
{
    HKEY key = Create("SOFTWARE\\Vals");
    // Bytes with NULs inside are built with an explicit length, since a plain literal would end at
    // the first one. The type 0x1234 matches none of the REG_ constants and must still come back
    // unchanged.
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"Text", REG_SZ, "no nul"},
        {"Empty", REG_SZ, ""},
        {"Zeros", REG_BINARY, std::string("\0a\0\0", 4)},
        {"Number", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
        {"Odd", 0x1234, "x"},
        {"", REG_SZ, "default value"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetBytes(key, c.name, c.type, c.bytes), ERROR_SUCCESS) << c.name;
    }
    for (const Case& c : cases) {
        DWORD type = 0;
        std::string bytes;
        ASSERT_EQ(GetBytes(key, c.name, &type, &bytes), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
    // Names fold case for lookup; an overwrite keeps the first spelling and
    // the place in the creation order.
    ASSERT_EQ(SetBytes(key, "TEXT", REG_SZ, "again"), ERROR_SUCCESS);
    char name[64];
    DWORD chars = sizeof(name);
    // Index 0 is still the first value written, and the count of 4 is the letters of Text without
    // the NUL.
    ASSERT_EQ(RegEnumValue(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Text");
    EXPECT_EQ(chars, 4u);
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(GetBytes(key, "text", &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "again");
    EXPECT_EQ(GetBytes(key, "Nope", &type, &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(key, "zeros"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, "Zeros"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, QuerySizesAndShortBuffers)
{
    HKEY key = Create("SOFTWARE\\Sizes");
    ASSERT_EQ(SetBytes(key, "V", REG_SZ, "12345678"), ERROR_SUCCESS);
    DWORD size = 0;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueEx(key, "V", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, REG_SZ);
    BYTE buffer[16];
    // The fill makes a write past the value visible: after the 8 bytes are copied, the ninth must
    // still be z.
    std::memset(buffer, 'z', sizeof(buffer));
    size = 7;
    EXPECT_EQ(RegQueryValueEx(key, "V", nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    size = 8;
    EXPECT_EQ(RegQueryValueEx(key, "V", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 9), "12345678z");  // no NUL added

    // Name buffers count characters with the NUL.
    char name[4];
    // V needs 2 characters with its NUL, so 1 is too few although the data buffer is large enough.
    DWORD chars = 1;
    size = sizeof(buffer);
    EXPECT_EQ(RegEnumValue(key, 0, name, &chars, nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    chars = 2;
    size = 3;
    EXPECT_EQ(RegEnumValue(key, 0, name, &chars, nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    chars = 2;
    // The size still holds the 8 reported by the failed call, which is exactly enough.
    EXPECT_EQ(RegEnumValue(key, 0, name, &chars, nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(chars, 1u);
    EXPECT_STREQ(name, "V");
    chars = sizeof(name);
    EXPECT_EQ(RegEnumValue(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    Make("SOFTWARE\\Sizes\\Abc");
    // Abc takes 4 characters with the NUL, so 3 fails and 4 works; the count handed back on
    // success is 3, without it.
    chars = 3;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    chars = 4;
    FILETIME written{};
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &chars, nullptr, nullptr, nullptr, &written), ERROR_SUCCESS);
    EXPECT_EQ(chars, 3u);
    EXPECT_STREQ(name, "Abc");
    // FILETIME counts 100 ns steps from 1601 and its low half runs over after about 429 seconds,
    // so a present-day time has a nonzero high half.
    EXPECT_NE(written.dwHighDateTime, 0u);
    EXPECT_EQ(RegEnumKey(key, 1, name, sizeof(name)), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingKeys)
{
    Make("SOFTWARE\\Del\\Child\\Grandchild");
    HKEY key = Create("SOFTWARE\\Del\\Child");
    ASSERT_EQ(SetBytes(key, "v", REG_SZ, "x"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\Grandchild\\"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\Grandchild"), ERROR_FILE_NOT_FOUND);
    // A key with values but no subkeys goes, values with it.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "software\\del\\child"), ERROR_SUCCESS);
    EXPECT_EQ(Open("SOFTWARE\\Del\\Child", &key), ERROR_FILE_NOT_FOUND);
    // Looks in the file itself, because a value left behind by a deleted key could not be reached
    // through the calls.
    EXPECT_EQ(CountRows(HivePath("software.db"), "SELECT count(*) FROM vals"), 0);
    // Hive roots and the top cannot go.
    for (const char* path : {"SOFTWARE", "SYSTEM", "SOFTWARE\\KAVRO\\NQT\\Lists", ""}) {
        // The walk can enter the Lists mount only if its parent key exists. If that key were
        // missing, the answer would be ERROR_FILE_NOT_FOUND and the refusal would go untested.
        if (*path == 0 || std::strcmp(path, "SOFTWARE\\KAVRO\\NQT\\Lists") == 0) {
            Make("SOFTWARE\\KAVRO\\NQT");
        }
        EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, path), ERROR_ACCESS_DENIED) << path;
    }
}

TEST_F(RegistryTest, HandleOfADeletedKeyReportsKeyDeleted)
{
    Make("SOFTWARE\\Gone");
    HKEY key = nullptr;
    ASSERT_EQ(Open("SOFTWARE\\Gone", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(key, "v", REG_SZ, "1"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gone"), ERROR_SUCCESS);
    // A new key of the same name is another key.
    Make("SOFTWARE\\Gone");
    DWORD type;
    std::string bytes;
    EXPECT_EQ(GetBytes(key, "v", &type, &bytes), ERROR_KEY_DELETED);
    EXPECT_EQ(SetBytes(key, "v", REG_SZ, "2"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteValue(key, "v"), ERROR_KEY_DELETED);
    char name[32];
    EXPECT_EQ(RegEnumKey(key, 0, name, sizeof(name)), ERROR_KEY_DELETED);
    DWORD chars = sizeof(name);
    EXPECT_EQ(RegEnumValue(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    DWORD count = 0;
    EXPECT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    // The handle's own row is checked before anything is inserted, so Sub appears nowhere, not
    // even below the new Gone, as the last check shows.
    EXPECT_EQ(RegCreateKeyEx(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyEx(key, "", 0, KEY_READ, &sub), ERROR_KEY_DELETED);
    // Closing needs no row in the hive, so it works on a handle whose key is gone.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(SubkeysOf("SOFTWARE\\Gone"), std::vector<std::string>{});
}

TEST_F(RegistryTest, HandleRightsAndBadArguments)
{
    Make("SOFTWARE\\Rights");
    HKEY key = nullptr;
    // KEY_READ lacks the bits 0x0002 and 0x0004, so setting and deleting values and creating
    // subkeys are all refused.
    ASSERT_EQ(Open("SOFTWARE\\Rights", &key, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(SetBytes(key, "v", REG_SZ, "1"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(key, "v"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    ASSERT_EQ(Open("SOFTWARE\\Rights", &key, KEY_WRITE), ERROR_SUCCESS);
    EXPECT_EQ(SetBytes(key, "v", REG_SZ, "1"), ERROR_SUCCESS);
    DWORD size = 0;
    // KEY_WRITE does not include KEY_QUERY_VALUE, so even asking for the size is refused.
    EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueEx(key, "v", 0, REG_SZ, nullptr, 3), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyEx(nullptr, "SOFTWARE", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ListsHiveIsMountedBelowTheSuiteKey)
{
    // Aliases and Zeta sort on either side of Lists, so the listing below shows the mount merged
    // into its place rather than added at one end.
    Make("SOFTWARE\\KAVRO\\NQT\\Aliases");
    Make("SOFTWARE\\KAVRO\\NQT\\Zeta");
    HKEY key = Create("software\\kavro\\nqt\\lists\\Team");
    ASSERT_EQ(SetBytes(key, "Members", REG_BINARY, std::string("a\0b\0", 4)), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(SubkeysOf("SOFTWARE\\KAVRO\\NQT"), (std::vector<std::string>{"Aliases", "Lists", "Zeta"}));
    EXPECT_EQ(SubkeysOf("SOFTWARE\\KAVRO\\NQT\\Lists"), (std::vector<std::string>{"Team"}));
    // The list key lives in lists.db alone; the suite key holds no copy.
    EXPECT_EQ(CountRows(HivePath("lists.db"), "SELECT count(*) FROM keys WHERE uname='TEAM'"), 1);
    // Counting both names shows that the parent hive stores neither the list key nor a row for the
    // mount itself.
    EXPECT_EQ(CountRows(HivePath("software.db"), "SELECT count(*) FROM keys WHERE uname IN ('TEAM','LISTS')"), 0);
    EXPECT_EQ(CountRows(HivePath("lists.db"), "SELECT count(*) FROM vals"), 1);
    // Reached through a handle of the parent hive too.
    HKEY nqt = nullptr;
    ASSERT_EQ(Open("SOFTWARE\\KAVRO\\NQT", &nqt), ERROR_SUCCESS);
    // From this handle the walk has no keys to resolve in the software hive: it checks that NQT
    // still exists, then moves to the list hive for TEAM.
    ASSERT_EQ(RegOpenKeyEx(nqt, "Lists\\TEAM", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type;
    std::string bytes;
    EXPECT_EQ(GetBytes(key, "members", &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, std::string("a\0b\0", 4));
    RegCloseKey(key);
    DWORD subKeys = 0, maxLen = 0;
    ASSERT_EQ(RegQueryInfoKey(nqt, nullptr, nullptr, nullptr, &subKeys, &maxLen, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    // Aliases, Lists and Zeta: the mount counts although it has no row in this hive. The longest
    // name is Aliases, with 7 letters.
    EXPECT_EQ(subKeys, 3u);
    EXPECT_EQ(maxLen, 7u);
    RegCloseKey(nqt);
    // Without the suite key the mount is not reachable.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\KAVRO\\NQT"), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, QueryInfoKeyCountsAndLengths)
{
    HKEY key = Create("SOFTWARE\\Info");
    Make("SOFTWARE\\Info\\a");
    Make("SOFTWARE\\Info\\Longer");
    ASSERT_EQ(SetBytes(key, "n", REG_SZ, "123456"), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(key, "LongName", REG_SZ, ""), ERROR_SUCCESS);
    // classChars starts at 9 so that the 0 expected below must come from the call.
    DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0, classChars = 9;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, &classChars, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName,
                              &maxData, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // Each maximum stands on its own: Longer gives 6, LongName gives 8 although its data is empty,
    // and 123456 gives 6 from the value with the shorter name.
    EXPECT_EQ(maxSub, 6u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxName, 8u);
    EXPECT_EQ(maxData, 6u);
    EXPECT_EQ(classChars, 0u);
    EXPECT_NE(written.dwHighDateTime, 0u);
    RegCloseKey(key);
}
