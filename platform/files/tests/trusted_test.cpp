// The symlink rule of mailbox paths: the administrator's base resolves as
// realpath does, nothing below it is followed; and the directories code is
// loaded from, which only root and the service's user may change.
#include "platform/files/files.h"
#include "platform/files/tests/temproot.h"

#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace {
// Checks the path rules against real links, modes and owners in a temporary root. The fixture
// makes "home" a link to "data/homes", which plays the administrator's base, and puts "LINKED"
// below it, where links must not be followed. Tables of cases drive TrustedPath and then
// OpenDirectoryNoFollow on the paths it returns. The last test uses the plain base fixture and
// needs root: a case changes a mode or an owner, calls OpenProtectedDirectory and undoes the
// change before the next one runs.
class TrustedPathTest : public TempRootTest {
protected:
    void SetUp() override
    {
        TempRootTest::SetUp();
        std::filesystem::create_directories(P("data/homes/ann/INETMAIL/INBOX"));
        std::filesystem::create_directories(P("elsewhere"));
        ASSERT_EQ(symlink(P("data/homes").c_str(), P("home").c_str()), 0);
        ASSERT_EQ(symlink(P("elsewhere").c_str(), P("data/homes/ann/LINKED").c_str()), 0);
        // The temporary root may itself be reached through a link, so expected paths start from
        // its resolved form.
        real_ = std::filesystem::canonical(root_).string();
    }
    std::string real_;
};
} // namespace

TEST_F(TrustedPathTest, BaseResolvesAndTheRestStaysAsWritten)
{
    struct Case {
        std::string base;
        std::string below;
        std::string expected;
    };
    // For "home/new/deeper" realpath fails with ENOENT twice, "home" then resolves to
    // "data/homes", and "new/deeper" is put back as written. Where the two parts meet there is one
    // slash, whether both bring one or neither does.
    const Case cases[] = {
        {P("home/ann"), "/INETMAIL/INBOX/", real_ + "/data/homes/ann/INETMAIL/INBOX/"},
        {P("home/ann/"), "INETMAIL/INBOX", real_ + "/data/homes/ann/INETMAIL/INBOX"},
        {P("home/./ann//"), "", real_ + "/data/homes/ann"},
        {P("home/new/deeper"), "/INETMAIL/", real_ + "/data/homes/new/deeper/INETMAIL/"}, // made later
        {P("home/ann"), "/LINKED/INBOX/", real_ + "/data/homes/ann/LINKED/INBOX/"},       // not resolved
        {"/", "/srv/mailann/", "/srv/mailann/"},
        {"home/ann", "/INETMAIL/", "home/ann/INETMAIL/"}, // relative: as given
        {"", "ann/", "ann/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrustedPath(c.base, c.below), c.expected) << c.base << " + " << c.below;
    }
}

TEST_F(TrustedPathTest, DirectoryOpensWithoutSymlinksBelowTheBase)
{
    const std::string home = TrustedPath(P("home/ann"), "");
    struct Case {
        std::string path;
        bool create;
        int error; // 0: opens
    };
    // The order matters: "NEW" has to be missing for the ENOENT case, and the last case then makes
    // it. The path with ".." leads to an existing directory but is refused before any open.
    const Case cases[] = {
        {home + "/INETMAIL/INBOX/", false, 0},
        {P("home/ann/INETMAIL/INBOX/"), false, ELOOP}, // the base unresolved
        {home + "/LINKED/INBOX/", true, ELOOP},
        {home + "/INETMAIL/../INETMAIL/INBOX/", false, EACCES},
        {home + "/NEW/INBOX/", false, ENOENT},
        {home + "/NEW/INBOX/", true, 0},
    };
    for (const Case& c : cases) {
        errno = 0;
        int fd = OpenDirectoryNoFollow(c.path.c_str(), c.create);
        if (c.error == 0) {
            EXPECT_GE(fd, 0) << c.path << " errno " << errno;
            close(fd);
        } else {
            EXPECT_LT(fd, 0) << c.path;
            EXPECT_EQ(errno, c.error) << c.path;
        }
    }
    // Both new levels get the mode, not just the last; the mask drops the file-type bits.
    EXPECT_EQ(Stat(home + "/NEW").st_mode & 07777, 0700u);
    EXPECT_EQ(Stat(home + "/NEW/INBOX").st_mode & 07777, 0700u);
    // Creating through "LINKED" would have left an INBOX here.
    EXPECT_TRUE(std::filesystem::is_empty(P("elsewhere")));
}

TEST_F(TempRootTest, ProtectedDirectoryChecksEveryLevel)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give directories away";
    }
    // The temporary root lies in /tmp: world-writable, but sticky and
    // root's, so the levels below it cannot be swapped by anyone else.
    const std::string real = std::filesystem::canonical(root_).string();
    const std::string mods = real + "/usr/lib/zov/modules";
    const std::string lib = real + "/usr/lib";
    std::filesystem::create_directories(mods);
    std::filesystem::create_directories(real + "/other");
    // The modes are set outright because create_directories depends on the umask: with 0002 the
    // directories would be 0775 and even the plain case would fail.
    for (const std::string& d : {real, real + "/usr", lib, real + "/usr/lib/zov", mods, real + "/other"}) {
        chmod(d.c_str(), 0755);
    }
    Write(real + "/file", "x");
    // An absolute target restarts the walk at "/", while the relative one below goes on from
    // "other", so both branches are covered.
    ASSERT_EQ(symlink(mods.c_str(), (real + "/other/link").c_str()), 0);
    ASSERT_EQ(symlink("../usr/lib/zov/modules", (real + "/other/rel").c_str()), 0);

    struct Case {
        const char* what;
        std::string path;
        std::function<void()> change;
        std::function<void()> undo;
        const char* why; // nullptr: opens
    };
    // The path is captured by value, as arguments such as real + "/other" are gone when the
    // function runs.
    auto mode = [](const std::string& p, mode_t m) { return [p, m] { chmod(p.c_str(), m); }; };
    // lchown changes the link itself, where chown would change the directory it points to.
    auto owner = [](const std::string& p, uid_t u) { return [p, u] { ASSERT_EQ(lchown(p.c_str(), u, 0), 0); }; };
    const auto none = [] {};
    // Mode 01777 is refused on the directory itself but accepted on its parent. A link's own owner
    // is not checked, only the directory that holds it.
    const Case cases[] = {
        {"plain", mods, none, none, nullptr},
        {"through a link", real + "/other/link", none, none, nullptr},
        {"through a relative link", real + "/other/rel", none, none, nullptr},
        {"group-writable directory", mods, mode(mods, 0775), mode(mods, 0755), "modules is writable by group or others"},
        {"sticky directory itself", mods, mode(mods, 01777), mode(mods, 0755), "modules is writable by group or others"},
        {"world-writable parent", mods, mode(lib, 0777), mode(lib, 0755), "/usr/lib is writable by group or others"},
        {"sticky parent", mods, mode(lib, 01777), mode(lib, 0755), nullptr},
        {"directory owned by nobody", mods, owner(mods, 65534), owner(mods, 0), "modules is owned by user 65534"},
        {"parent owned by nobody", mods, owner(lib, 65534), owner(lib, 0), "/usr/lib is owned by user 65534"},
        {"link in a writable level", real + "/other/link", mode(real + "/other", 0777), mode(real + "/other", 0755),
         "/other is writable by group or others"},
        {"link owned by nobody: its level decides", real + "/other/link", owner(real + "/other/link", 65534),
         owner(real + "/other/link", 0), nullptr},
        {"/tmp itself", "/tmp", none, none, "/tmp is writable by group or others"},
        {"missing", real + "/usr/none", none, none, "/usr/none: No such file or directory"},
        {"a file", real + "/file", none, none, "/file is not a directory"},
        {"relative", "usr/lib", none, none, "is not an absolute path"},
    };
    for (const Case& c : cases) {
        c.change();
        std::string why;
        int fd = OpenProtectedDirectory(c.path.c_str(), &why);
        if (!c.why) {
            EXPECT_GE(fd, 0) << c.what << ": " << why;
        } else {
            // EXPECT lets a failed case go on to its undo; an ASSERT would leave the loop with the
            // change still in place.
            EXPECT_LT(fd, 0) << c.what;
            // Messages begin with the path of the temporary root, which varies, so only a fragment
            // is compared.
            EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        }
        if (fd >= 0) {
            close(fd);
        }
        c.undo();
    }
}
