// The per-user $Shared file: root and write right, or the service's values
// when there is no such file.
#include <sys/stat.h>

#include "access/imap4/store/tests/fixture.h"

namespace {

class SharedFileTest : public StoreTest {};

TEST_F(SharedFileTest, SetsRootAndWriteRight)
{
    struct Case {
        const char* file; // null: none
        const char* root;
        bool write;
    };
    const Case cases[] = {
        {nullptr, "/srv/service/", true}, // the service's values stay
        {"/srv/news W", "/srv/news/", true},
        {"/srv/news/\r\nw\r\n", "/srv/news/", true},
        {"/srv/news\tw", "/srv/news/", true},
        {"/srv/news", "/srv/news/", false}, // removes SharedMode's right
        {"/srv/news ro", "/srv/news/", false},
        {"", "", false},
        {"relative/dir w", "", true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(base_ + "$Shared");
        if (c.file) {
            WriteFile(base_ + "$Shared", c.file);
        }
        session_.szSharedRoot = "/srv/service/";
        session_.bSharedWrite = true;
        ReadSharedFile(&session_);
        EXPECT_EQ(session_.szSharedRoot, c.root) << (c.file ? c.file : "(none)");
        EXPECT_EQ(session_.bSharedWrite, c.write) << (c.file ? c.file : "(none)");
    }
}

TEST_F(SharedFileTest, OnlyARegularFileCounts)
{
    WriteFile(root_.path() + "/elsewhere", "/srv/evil w");
    ASSERT_EQ(::symlink((root_.path() + "/elsewhere").c_str(), (base_ + "$SHARED").c_str()), 0);
    session_.szSharedRoot = "/srv/service/";
    session_.bSharedWrite = false;
    ReadSharedFile(&session_);
    EXPECT_EQ(session_.szSharedRoot, "/srv/service/");
    EXPECT_FALSE(session_.bSharedWrite);

    // The upper-case spelling is found like the others.
    std::filesystem::remove(base_ + "$SHARED");
    WriteFile(base_ + "$SHARED", "/srv/upper");
    ReadSharedFile(&session_);
    EXPECT_EQ(session_.szSharedRoot, "/srv/upper/");
}

} // namespace
