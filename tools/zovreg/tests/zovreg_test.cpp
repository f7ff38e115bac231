// zovreg as a program: every type through set and get, listing and
// deletion, bad input, and export/import of every byte value.
#include "platform/registry/registry.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Runs the built zovreg program as a child process and checks its exit code, output and error
// text, together with what it left in the registry. The fixture gives each test a private registry
// root; Run starts the tool with files as its standard streams, and Bytes reads the stored data
// through the registry API, so the tool's own printing is not the only witness. UseRoot must come
// before the calls that are to see the new root, because the child and the test process have to
// work on the same one. POSIX leaves this declaration to the program.
extern char** environ;

namespace {
struct Result {
    // Stays -1 when the child could not be started, a value no exit or signal result gives.
    int exit = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes exact. A file that cannot be opened reads as empty text.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ZovregTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion, so the paths below are not built on a root that failed to set up.
        ASSERT_TRUE(zovRoot_.ok());
        dir_ = zovRoot_.path();
        UseRoot(dir_ + "/root");
    }
    // Makes the directory if needed and switches the registry to it. An existing root keeps its
    // contents, which lets the round-trip test return to "other" after a look at "third".
    void UseRoot(const std::string& root)
    {
        std::filesystem::create_directories(root);
        zovRoot_.Use(root);
    }

    // Runs zovreg with `args`, `input` on standard input.
    Result Run(const std::vector<std::string>& args, const std::string& input = "")
    {
        // These three files are reused by each Run and sit beside the registry roots, not inside
        // them. Output is truncated on opening, so nothing of an earlier run shows.
        std::string in = dir_ + "/stdin", out = dir_ + "/stdout", err = dir_ + "/stderr";
        // The temporary stream closes at the end of this statement, so the input is fully written
        // before the child opens it.
        std::ofstream(in, std::ios::binary) << input;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string program = std::string(ZOV_BIN_DIR) + "/zovreg";
        // The vector holds bare pointers into program and copy; neither may change or go away
        // before posix_spawn returns.
        std::vector<char*> argv{program.data()};
        // The argument array takes char*, not const char*, so the words are copied into strings
        // that can hand out writable pointers.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) {
            argv.push_back(a.data());
        }
        // The null pointer marks the end of the argument list.
        argv.push_back(nullptr);
        Result r;
        pid_t pid = 0;
        // The child gets this process's environment through environ. A zero return means it was
        // started; its own result comes from waitpid.
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A child killed by a signal is reported the shell's way, as 128 plus the signal
            // number: signal 11 gives 139. A crash thus cannot pass for exit 1 or 2.
            r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        return r;
    }

    // Reads a value under HKEY_LOCAL_MACHINE in this process. Failures come back as marker texts,
    // so a comparison fails readably and a test can also expect a missing value.
    static std::string Bytes(const char* key, const char* name, DWORD* type)
    {
        HKEY h = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) {
            return "<no key>";
        }
        // Room for 4096 bytes, more than any value in these tests. A value that does not fit would
        // come back as "<no value>".
        std::string data(4096, '\0');
        DWORD size = static_cast<DWORD>(data.size());
        LONG rc = RegQueryValueEx(h, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
        RegCloseKey(h);
        if (rc != ERROR_SUCCESS) {
            return "<no value>";
        }
        // The query sets size to the stored length. Cutting to it keeps embedded NULs and drops
        // the unused buffer, so an absent final NUL can be checked.
        data.resize(size);
        return data;
    }

    ScopedZovRoot zovRoot_{"zovreg-tool"};
    std::string dir_;
};

// Each case holds the words after the key, the expected type and raw bytes, and the line "get"
// must print. Expected data with a NUL inside is built with an explicit length, since a plain
// literal would stop at the first one.
TEST_F(ZovregTest, SetAndGetEveryType)
{
    ASSERT_EQ(Run({"mkkey", "SOFTWARE\\T"}).exit, 0);
    struct Case {
        std::vector<std::string> set;
        DWORD type;
        std::string stored;
        std::string line;
    } cases[] = {
        {{"n", "dword", "0x10"}, REG_DWORD, std::string("\x10\0\0\0", 4), "n\tdword\t16\n"},
        {{"big", "dword", "4294967295"}, REG_DWORD, "\xff\xff\xff\xff", "big\tdword\t4294967295\n"},
        {{"s", "sz", "a\tb\\c\nd\re\x01\xc3\xa9"}, REG_SZ, "a\tb\\c\nd\re\x01\xc3\xa9",
         "s\tsz\ta\\tb\\\\c\\nd\\re\\x01\\xc3\\xa9\n"},
        {{"empty", "sz", ""}, REG_SZ, "", "empty\tsz\t\n"},
        {{"x", "expand_sz", "%HOME%"}, REG_EXPAND_SZ, "%HOME%", "x\texpand_sz\t%HOME%\n"},
        {{"m", "multi_sz", "1.2.3.4 25", "::1 110"}, REG_MULTI_SZ, std::string("1.2.3.4 25\0::1 110", 18),
         "m\tmulti_sz\t1.2.3.4 25\\x00::1 110\n"},
        {{"none", "multi_sz"}, REG_MULTI_SZ, "", "none\tmulti_sz\t\n"},
        {{"names", "names", "a.jp", "b"}, REG_BINARY, std::string("a.jp\0b\0", 7), "names\tbinary\t612e6a70006200\n"},
        {{"bin", "binary", "00FF", "7f"}, REG_BINARY, std::string("\0\xff\x7f", 3), "bin\tbinary\t00ff7f\n"},
        {{"tab\tname", "sz", "v"}, REG_SZ, "v", "tab\\tname\tsz\tv\n"},
    };
    // Collects the expected lines in the order the values were set.
    std::string all;
    for (const Case& c : cases) {
        std::vector<std::string> args{"set", "SOFTWARE\\T"};
        args.insert(args.end(), c.set.begin(), c.set.end());
        Result r = Run(args);
        ASSERT_EQ(r.exit, 0) << c.set[0] << ": " << r.err;
        DWORD type = 0;
        EXPECT_EQ(Bytes("SOFTWARE\\T", c.set[0].c_str(), &type), c.stored) << c.set[0];
        EXPECT_EQ(type, c.type) << c.set[0];
        // The key was made as SOFTWARE\T, so the lower-case path also checks that key lookup
        // ignores case.
        r = Run({"get", "software\\t", c.set[0]});
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.out, c.line);
        all += c.line;
    }
    // Without a name, "get" must list each value once, in the order of setting, with the same
    // lines as the single reads.
    EXPECT_EQ(Run({"get", "SOFTWARE\\T"}).out, all);
}

TEST_F(ZovregTest, KeysMkkeyAndDelete)
{
    // Created out of order and in mixed case, so the listing below cannot pass by echoing creation
    // order. The last path also makes Azz on the way to Deep.
    for (const char* key : {"SOFTWARE\\K\\b", "SOFTWARE\\K\\A_x", "SOFTWARE\\K\\Azz\\Deep"}) {
        ASSERT_EQ(Run({"mkkey", key}).exit, 0) << key;
    }
    // The order is that of names folded to upper case: Z (0x5a) sorts before the underscore
    // (0x5f), so Azz precedes A_x. A plain byte order or lower-case folding would put A_x first.
    EXPECT_EQ(Run({"keys", "SOFTWARE\\K"}).out, "Azz\nA_x\nb\n");
    ASSERT_EQ(Run({"set", "SOFTWARE\\K\\b", "v", "sz", "1"}).exit, 0);
    EXPECT_EQ(Run({"delete", "SOFTWARE\\K\\b", "v"}).exit, 0);
    // The second delete of the same value must fail, which shows that the first one removed it.
    Result r = Run({"delete", "SOFTWARE\\K\\b", "v"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "zovreg: SOFTWARE\\K\\b: v: error 2: The file or key was not found.\n");
    // Azz still holds Deep, and a key with subkeys is refused. Deleting the child first, as below,
    // makes it work.
    r = Run({"delete", "SOFTWARE\\K\\Azz"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "zovreg: SOFTWARE\\K\\Azz: error 5: Access is denied.\n");
    EXPECT_EQ(Run({"delete", "SOFTWARE\\K\\Azz\\Deep"}).exit, 0);
    EXPECT_EQ(Run({"delete", "SOFTWARE\\K\\Azz"}).exit, 0);
    EXPECT_EQ(Run({"keys", "SOFTWARE\\K"}).out, "A_x\nb\n");
}

TEST_F(ZovregTest, BadInputGivesAMessageAndNonzeroExit)
{
    ASSERT_EQ(Run({"mkkey", "SOFTWARE\\B"}).exit, 0);
    // One component of 256 characters, one more than the registry allows in a key name.
    std::string overLong = "SOFTWARE\\" + std::string(256, 'c');
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int exit;
        std::string message;
    } cases[] = {
        {{}, "", 2, "usage:"},
        {{"frob"}, "", 2, "zovreg: unknown command: frob"},
        {{"get"}, "", 2, "zovreg: get takes KEY [NAME]"},
        {{"set", "SOFTWARE\\B", "v"}, "", 2, "zovreg: set takes KEY NAME TYPE DATA..."},
        {{"set", "SOFTWARE\\B", "v", "dword", "12x"}, "", 2, "zovreg: bad dword: 12x"},
        {{"set", "SOFTWARE\\B", "v", "dword", "0x100000000"}, "", 2, "zovreg: bad dword: 0x100000000"},
        {{"set", "SOFTWARE\\B", "v", "dword", "-1"}, "", 2, "zovreg: bad dword: -1"},
        {{"set", "SOFTWARE\\B", "v", "binary", "abc"}, "", 2, "zovreg: bad hex: abc"},
        {{"set", "SOFTWARE\\B", "v", "binary", "zz"}, "", 2, "zovreg: bad hex: zz"},
        {{"set", "SOFTWARE\\B", "v", "float", "1"}, "", 2, "zovreg: unknown type: float"},
        {{"set", "SOFTWARE\\Missing", "v", "sz", "1"}, "", 1,
         "zovreg: SOFTWARE\\Missing: error 2: The file or key was not found.\n"},
        {{"get", "SOFTWARE\\Missing"}, "", 1, "zovreg: SOFTWARE\\Missing: error 2: The file or key was not found.\n"},
        {{"get", "SOFTWARE\\B", "nope"}, "", 1, "zovreg: SOFTWARE\\B: nope: error 2:"},
        {{"mkkey", "SOFTWARE\\\\B"}, "", 1, "zovreg: SOFTWARE\\\\B: error 87: The parameter is incorrect.\n"},
        {{"mkkey", overLong}, "", 1, "error 87"},
        {{"keys", "SOFTWARE\\B\\\\"}, "", 1, "error 87"},
        {{"import", "-"}, "", 1, "zovreg: import: empty input\n"},
        {{"import", "-"}, "garbage\n", 1, "zovreg: import: line 1: not a zovreg export\n"},
        {{"import", "-"}, "zovreg export 1\nvalue\tv\t1\t00\n", 1, "line 2: value before any key"},
        {{"import", "-"}, "zovreg export 1\nkey\tSOFTWARE\\\\B\nvalue\tv\t1\t0\n", 1, "line 3: bad value line"},
        {{"import", "-"}, "zovreg export 1\nkey\tSOFTWARE\\\\B\nvalue\tv\t1\t00\nbogus\n", 1,
         "line 4: expected a key or value line"},
        {{"import", "-"}, "zovreg export 1\nkey\tSOFTWARE\\B\n", 1, "line 2: bad key path"},
        {{"import", "-"}, "zovreg export 1\r\nkey\tSOFTWARE\r\n", 1, "line 1: not a zovreg export"},
        {{"import", "-"}, "zovreg export 1\nkey\tSOFTWARE\\\\B\r\n", 1, "line 2: bad key path"},
        {{"import", "/nonexistent/file"}, "", 1, "zovreg: import: cannot open /nonexistent/file"},
        {{"import"}, "", 2, "zovreg: import takes FILE"},
    };
    for (const Case& c : cases) {
        Result r = Run(c.args, c.input);
        std::string what = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.exit, c.exit) << what << ": " << r.err;
        // Looks for the message anywhere in the error text, so a case may give just the part that
        // matters, such as "error 87".
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
    }
    // Nothing of a refused import stays.
    DWORD type;
    // One refused import had a valid value line for v before its bogus fourth line, so this would
    // find v if import wrote as it read. The key itself exists, hence "<no value>" and not "<no
    // key>".
    EXPECT_EQ(Bytes("SOFTWARE\\B", "v", &type), "<no value>");
}

// Fills a root, exports it, imports the dump into an empty root and exports again; the two dumps
// must match byte for byte. Direct reads then guard against a loss that both exports would share.
TEST_F(ZovregTest, ExportImportRestoresEveryByte)
{
    std::string every;
    for (int i = 0; i < 256; ++i) {
        every += static_cast<char>(i);
    }
    // Bytes 1 to 255, despite the name. The first 200 of them serve as a value name and all 255 as
    // text data.
    std::string printable = every.substr(1);  // names cannot hold NUL
    auto fill = [&] {
        HKEY key = nullptr;
        // The backslash still separates keys, so this path makes two levels: "k" with a tab, and
        // below it a key with non-ASCII bytes and DEL.
        const std::string odd = "SOFTWARE\\Round\\" + std::string("k\t\\x\xc3\xa9\x7f");
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, odd.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr),
                  ERROR_SUCCESS);
        auto set = [&](const std::string& name, DWORD type, const std::string& data) {
            // The size leaves out the terminating NUL, so an import that added one would show up
            // in the comparisons.
            EXPECT_EQ(RegSetValueEx(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                    static_cast<DWORD>(data.size())),
                      ERROR_SUCCESS);
        };
        set("all", REG_BINARY, every);
        set(printable.substr(0, 200), REG_SZ, printable);
        set("", REG_SZ, "default");
        set("empty", 0xdeadbeef, "");
        RegCloseKey(key);
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\KAVRO\\NQT\\Lists\\L", 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        set("Members", REG_BINARY, std::string("a\0b\0", 4));
        RegCloseKey(key);
        // A key without values, which an export made from values alone would lose.
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Round\\EmptyKey", 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    };
    fill();
    Result first = Run({"export"});
    ASSERT_EQ(first.exit, 0) << first.err;
    std::string dump = dir_ + "/dump.txt";
    std::ofstream(dump, std::ios::binary) << first.out;

    // From here both the child and Bytes work on an empty root, so whatever is found below came
    // from the dump.
    UseRoot(dir_ + "/other");
    Result imported = Run({"import", dump});
    ASSERT_EQ(imported.exit, 0) << imported.err;
    Result second = Run({"export"});
    EXPECT_EQ(second.out, first.out);
    DWORD type = 0;
    EXPECT_EQ(Bytes("SOFTWARE\\Round\\k\t\\x\xc3\xa9\x7f", "all", &type), every);
    EXPECT_EQ(Bytes("SOFTWARE\\Round\\k\t\\x\xc3\xa9\x7f", printable.substr(0, 200).c_str(), &type), printable);
    // Checks the type set by the Bytes call just before; the order of these lines matters.
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(Bytes("SOFTWARE\\Round\\k\t\\x\xc3\xa9\x7f", "empty", &type), "");
    // A type number outside the known ones must survive unchanged, even with no data.
    EXPECT_EQ(type, 0xdeadbeefu);
    EXPECT_EQ(Bytes("SOFTWARE\\KAVRO\\NQT\\Lists\\L", "Members", &type), std::string("a\0b\0", 4));
    // A subtree export holds only that tree, and imports from standard input.
    UseRoot(dir_ + "/third");
    // This root is still empty: exporting a key that is not there gives just the header line.
    Result part = Run({"export", "SOFTWARE\\KAVRO"});
    EXPECT_EQ(part.out, "zovreg export 1\n");
    UseRoot(dir_ + "/other");
    part = Run({"export", "SOFTWARE\\KAVRO"});
    // The dump escapes key paths, so one separator shows as two backslashes in the file.
    EXPECT_NE(part.out.find("key\tSOFTWARE\\\\KAVRO\\\\NQT\\\\Lists\\\\L\n"), std::string::npos) << part.out;
    EXPECT_EQ(part.out.find("Round"), std::string::npos);
    UseRoot(dir_ + "/fourth");
    EXPECT_EQ(Run({"import", "-"}, part.out).exit, 0);
    EXPECT_EQ(Bytes("SOFTWARE\\KAVRO\\NQT\\Lists\\L", "Members", &type), std::string("a\0b\0", 4));
}
} // namespace
