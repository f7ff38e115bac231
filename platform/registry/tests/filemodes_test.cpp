// Hive files are readable by their owner and group only: made so, with
// their -wal and -shm, and narrowed when an older version left them wider.
#include "platform/registry/tests/regtestroot.h"
#include "platform/registry/tests/tool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace {

// "name mode" for every file of the registry directory.
std::vector<std::string> Modes(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        struct stat st;
        if (lstat(entry.path().c_str(), &st) == 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", st.st_mode & 07777);
            out.push_back(entry.path().filename().string() + " " + mode);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> AllAt(const char* mode)
{
    std::vector<std::string> out;
    for (const char* hive : {"lists.db", "software.db", "system.db"}) {
        for (const char* suffix : {"", "-shm", "-wal"}) {
            out.push_back(std::string(hive) + suffix + " " + mode);
        }
    }
    return out;
}

} // namespace

TEST_F(RegistryTest, HiveFilesAreNotWorldReadable)
{
    mode_t old = umask(022);
    std::string scratch = root_ + "/scratch";
    for (std::vector<std::string> args : {std::vector<std::string>{"mkkey", "SOFTWARE\\KAVRO\\NQT\\Lists\\L"},
                                          {"set", "SOFTWARE\\KAVRO\\NQT", "Dir", "sz", "/srv/mail"},
                                          {"set", "SYSTEM\\CurrentControlSet\\Services", "x", "dword", "5"}}) {
        args.insert(args.begin(), Zovreg());
        ASSERT_EQ(RunProgram(args, scratch).exit, 0) << args[1];
    }
    std::filesystem::remove(scratch);
    std::string dir = root_ + "/var/lib/zov/registry";
    EXPECT_EQ(Modes(dir), AllAt("640"));

    // Files left wider are narrowed by the next process that opens them;
    // read access is enough.
    for (const std::string& line : AllAt("644")) {
        chmod((dir + "/" + line.substr(0, line.find(' '))).c_str(), 0644);
    }
    for (const char* key : {"SOFTWARE\\KAVRO\\NQT\\Lists\\L", "SOFTWARE\\KAVRO\\NQT",
                            "SYSTEM\\CurrentControlSet\\Services"}) {
        ASSERT_EQ(RunProgram({Zovreg(), "get", key}, scratch).exit, 0) << key;
    }
    std::filesystem::remove(scratch);
    EXPECT_EQ(Modes(dir), AllAt("640"));
    umask(old);
}
