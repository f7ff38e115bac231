// Expansion of MailSpoolDir: the root, environment references at the
// start only, slashes, and the two values that cannot be expanded.
#include "delivery/zovds/start.h"

#include "platform/base/root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class SpoolPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZOV_ROOT", "/tmp/zov-spoolpath-root", 1);
        ZovResetRootForTesting();
        setenv("ZOVT_HOME", "/home/mail", 1);
        setenv("ZOVT_SLASHED", "/data/", 1);
        setenv("ZOVT_PART", "spool", 1);
        unsetenv("ZOVT_UNSET");
    }
    void TearDown() override
    {
        unsetenv("ZOV_ROOT");
        ZovResetRootForTesting();
    }
};

TEST_F(SpoolPathTest, Expansions)
{
    const std::string root = "/tmp/zov-spoolpath-root";
    struct Case {
        const char* stored;
        std::string expected;
    } cases[] = {
        {"", root + "/var/spool/zov/mail/"},
        {"%SystemRoot%\\SYSTEM32\\ZOV\\MAIL", root + "/var/spool/zov/mail/"},
        {"%systemroot%/system32/zov/mail/", root + "/var/spool/zov/mail/"},
        {"%SystemRoot%\\MAIL", root + "/MAIL/"},
        {"%SYSTEMROOT%/MAIL/", root + "/MAIL/"},
        {"%ZOVT_HOME%/spool", "/home/mail/spool/"},
        {"%ZOVT_SLASHED%/spool", "/data/spool/"},
        {"%ZOVT_HOME%%ZOVT_PART%", "/home/mailspool/"},
        {"%ZOVT_SLASHED%%ZOVT_PART%/x", "/data/spool/x/"},
        {"/var/a%ZOVT_UNSET%/spool", "/var/a%ZOVT_UNSET%/spool/"},
        {"/srv//mail///spool", "/srv/mail/spool/"},
        {"/srv/mail/", "/srv/mail/"},
        {"\\srv\\mail", "/srv/mail/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        std::string spool, error;
        ASSERT_TRUE(ExpandMailSpoolDir(c.stored, &spool, &error)) << error;
        EXPECT_EQ(spool, c.expected);
    }
}

TEST_F(SpoolPathTest, RootItselfIsSlash)
{
    setenv("ZOV_ROOT", "/", 1);
    ZovResetRootForTesting();
    std::string spool, error;
    ASSERT_TRUE(ExpandMailSpoolDir("%SystemRoot%\\MAIL", &spool, &error));
    EXPECT_EQ(spool, "/MAIL/");
    ASSERT_TRUE(ExpandMailSpoolDir("", &spool, &error));
    EXPECT_EQ(spool, "/var/spool/zov/mail/");
}

TEST_F(SpoolPathTest, UnsetVariableAndUnclosedPercentFail)
{
    struct Case {
        const char* stored;
        const char* inError;
    } cases[] = {
        {"%ZOVT_UNSET%/spool", "ZOVT_UNSET"},
        {"%ZOVT_HOME%%ZOVT_UNSET%", "ZOVT_UNSET"},
        {"%%/spool", "%%"},
        {"%SystemRoot/MAIL", "closing"},
        {"%ZOVT_HOME%%tail", "closing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        std::string spool = "unchanged", error;
        EXPECT_FALSE(ExpandMailSpoolDir(c.stored, &spool, &error));
        EXPECT_NE(error.find(c.inError), std::string::npos) << error;
        EXPECT_EQ(spool, "unchanged");
    }
}

} // namespace
