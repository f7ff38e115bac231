// A process without write access to a hive file still reads the hive (in
// WAL mode, after every writer has gone) and gets ERROR_ACCESS_DENIED for
// changes; write access to lists.db alone allows list changes alone.
#include "platform/registry/tests/regtestroot.h"
#include "platform/registry/tests/tool.h"

#include <sys/stat.h>

namespace {
// Fills a registry through zovreg, makes its files readable for everybody, and then tries reads
// and changes as an unprivileged user, first through zovreg and then through the calls in a forked
// child. It has to run as root, because it changes file owners and switches user ids. Modes and
// owners must be set before the first unprivileged run, as the expected results follow from them.
constexpr uid_t kNobody = 65534;

// setpriv switches the ids, drops the supplementary groups and then executes the rest of the line,
// so the result can go straight to RunProgram. The ids repeat kNobody as text and have to change
// together with it.
std::vector<std::string> AsNobody(std::vector<std::string> argv)
{
    std::vector<std::string> out = {"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}
} // namespace

TEST_F(RegistryTest, ReaderWithoutWriteAccess)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run zovreg as another user";
    }
    // Only zovreg touches this root, so no connection of this process keeps
    // the -wal and -shm files alive.
    std::string scratch = root_ + "/scratch";
    for (std::vector<std::string> args : {std::vector<std::string>{"mkkey", "SOFTWARE\\KAVRO\\NQT\\Lists\\L"},
                                          {"set", "SOFTWARE\\KAVRO\\NQT", "Dir", "sz", "/srv/mail"},
                                          {"set", "SOFTWARE\\KAVRO\\NQT\\Lists\\L", "n", "dword", "1"},
                                          {"set", "SYSTEM\\CurrentControlSet\\Services", "x", "dword", "5"}}) {
        args.insert(args.begin(), Zovreg());
        ASSERT_EQ(RunProgram(args, scratch).exit, 0) << args[1];
    }
    std::string dir = root_ + "/var/lib/zov/registry";
    for (const char* hive : {"software.db", "lists.db", "system.db"}) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::string file = dir + "/" + hive + suffix;
            ASSERT_TRUE(std::filesystem::exists(file)) << file << " must stay for readers";
            chmod(file.c_str(), 0644);
        }
    }
    for (std::string d = dir; d.size() >= root_.size(); d = std::filesystem::path(d).parent_path().string()) {
        chmod(d.c_str(), 0755);
    }
    chmod(scratch.c_str(), 0666);
    // The list hive belongs to the unprivileged user, as a CGI's would.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ASSERT_EQ(chown((dir + "/lists.db" + suffix).c_str(), kNobody, kNobody), 0);
    }

    RunResult r = RunProgram(AsNobody({Zovreg(), "get", "SOFTWARE\\KAVRO\\NQT"}), scratch);
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "Dir\tsz\t/srv/mail\n");
    r = RunProgram(AsNobody({Zovreg(), "keys", "SOFTWARE\\KAVRO\\NQT"}), scratch);
    EXPECT_EQ(r.out, "Lists\n");
    r = RunProgram(AsNobody({Zovreg(), "get", "SYSTEM\\CurrentControlSet\\Services", "x"}), scratch);
    EXPECT_EQ(r.out, "x\tdword\t5\n");
    EXPECT_EQ(RunProgram(AsNobody({Zovreg(), "set", "SOFTWARE\\KAVRO\\NQT", "Dir", "sz", "/tmp"}), scratch).exit, 1);
    EXPECT_EQ(RunProgram(AsNobody({Zovreg(), "mkkey", "SOFTWARE\\KAVRO\\Other"}), scratch).exit, 1);
    EXPECT_EQ(RunProgram(AsNobody({Zovreg(), "set", "SOFTWARE\\KAVRO\\NQT\\Lists\\L", "n", "dword", "2"}), scratch)
                  .exit,
              0);
    EXPECT_EQ(RunProgram(AsNobody({Zovreg(), "mkkey", "SOFTWARE\\KAVRO\\NQT\\Lists\\M"}), scratch).exit, 0);

    // The calls themselves, in a child that gives up root.
    int status = InChild([] {
        if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) {
            return 10;
        }
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\KAVRO\\NQT", 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return 11;
        }
        char buffer[32] = {};
        DWORD size = sizeof(buffer);
        LONG rc = RegQueryValueEx(key, "Dir", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS || std::string(buffer, size) != "/srv/mail") {
            return 12;
        }
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\KAVRO\\NQT", 0, KEY_WRITE, &key) != ERROR_ACCESS_DENIED) {
            return 13;
        }
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr) != ERROR_ACCESS_DENIED) {
            return 14;
        }
        if (RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\KAVRO\\NQT\\Lists\\M") != ERROR_SUCCESS) {
            return 15;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    r = RunProgram({Zovreg(), "get", "SOFTWARE\\KAVRO\\NQT\\Lists\\L"}, scratch);
    EXPECT_EQ(r.out, "n\tdword\t2\n");
}
