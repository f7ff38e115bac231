// Tests of data protection: round trips, legacy plain texts, tampering,
// foreign keys, and one machine key under concurrent first use.
#include "platform/base/lasterror.h"
#include "platform/dataprotect/dataprotect.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class DataProtectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zovRoot_.ok());
        root = zovRoot_.path();
        keyPath = root + "/etc/zov/machine.key";
    }
    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    ScopedZovRoot zovRoot_{"zov-dp"};
    std::string root;
    std::string keyPath;
};

} // namespace

TEST_F(DataProtectTest, RoundTripOfAnyText)
{
    const std::string texts[] = {"", "secret", std::string(63, 'p'), std::string("nul\0inside\xff", 11),
                                 std::string(100000, 'x')};
    for (const std::string& text : texts) {
        std::string blob;
        ASSERT_TRUE(ProtectData(text, blob));
        EXPECT_TRUE(IsProtectedBlob(blob));
        EXPECT_EQ(blob.size(), 7 + 24 + 16 + text.size());
        if (text.size() >= 6) {
            EXPECT_EQ(blob.find(text), std::string::npos); // never in the clear
        }
        std::string back = "stale";
        ASSERT_TRUE(UnprotectData(blob, back));
        EXPECT_EQ(back, text);
    }
    // A fresh nonce each time: the same text gives different blobs.
    std::string a, b;
    ASSERT_TRUE(ProtectData("same", a));
    ASSERT_TRUE(ProtectData("same", b));
    EXPECT_NE(a, b);
}

TEST_F(DataProtectTest, ValueWithoutMagicIsLegacyPlainText)
{
    const std::string values[] = {"", "plainpass", "ZOVDP1", std::string("ZOVDP2\0", 7), std::string("zovdp1\0", 7)};
    for (const std::string& v : values) {
        EXPECT_FALSE(IsProtectedBlob(v)) << v;
        std::string out = "untouched";
        EXPECT_FALSE(UnprotectData(v, out));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
        EXPECT_EQ(out, "untouched");
    }
    EXPECT_TRUE(IsProtectedBlob(std::string("ZOVDP1\0", 7)));
    // Reading never creates a key.
    EXPECT_FALSE(fs::exists(keyPath));
}

TEST_F(DataProtectTest, AlteredOrCutBlobFails)
{
    std::string blob;
    ASSERT_TRUE(ProtectData("the password", blob));
    // One flipped bit in the nonce, the tag and the ciphertext; cuts.
    for (size_t pos : {size_t(7), size_t(30), size_t(31), size_t(46), blob.size() - 1}) {
        std::string bad = blob;
        bad[pos] ^= 0x01;
        std::string out = "untouched";
        EXPECT_FALSE(UnprotectData(bad, out)) << pos;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << pos;
        EXPECT_EQ(out, "untouched");
    }
    for (size_t len : {size_t(7), size_t(31), size_t(46), blob.size() - 1}) {
        std::string out;
        EXPECT_FALSE(UnprotectData(blob.substr(0, len), out)) << len;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << len;
    }
    std::string longer = blob + "x";
    std::string out;
    EXPECT_FALSE(UnprotectData(longer, out));
}

TEST_F(DataProtectTest, BlobOfAnotherKeyOrNoKeyFails)
{
    std::string blob;
    ASSERT_TRUE(ProtectData("moved", blob));
    std::string out;

    // The machine lost its key: nothing is created by reading.
    fs::remove(keyPath);
    EXPECT_FALSE(UnprotectData(blob, out));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(keyPath));

    // Another machine's key.
    std::string other;
    ASSERT_TRUE(ProtectData("other", other)); // makes a new key
    EXPECT_FALSE(UnprotectData(blob, out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_TRUE(UnprotectData(other, out));

    // A key file of the wrong size is refused, never used or replaced.
    std::ofstream(keyPath, std::ios::binary | std::ios::trunc) << "short";
    EXPECT_FALSE(ProtectData("x", out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(ReadFile(keyPath), "short");
}

TEST_F(DataProtectTest, ConcurrentFirstUseMakesOneKey)
{
    umask(022);
    constexpr int kProcesses = 8;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1); // start together: released by the close
            std::string blob;
            if (!ProtectData("text " + std::to_string(i), blob)) {
                _exit(1);
            }
            std::ofstream(root + "/blob" + std::to_string(i), std::ios::binary) << blob;
            _exit(0);
        }
        pids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Every blob opens with the one key left on disk.
    for (int i = 0; i < kProcesses; ++i) {
        std::string out;
        EXPECT_TRUE(UnprotectData(ReadFile(root + "/blob" + std::to_string(i)), out)) << i;
        EXPECT_EQ(out, "text " + std::to_string(i));
    }
    struct stat st {};
    ASSERT_EQ(stat(keyPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_nlink, 1u);
    size_t entries = std::distance(fs::directory_iterator(root + "/etc/zov"), fs::directory_iterator());
    EXPECT_EQ(entries, 1u); // no temporary files left behind
}
