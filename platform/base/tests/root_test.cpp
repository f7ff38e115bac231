/*
 * Checks that the root and the paths joined to it follow ZOV_ROOT, and that a list of system
 * message texts end with CR LF. The root is cached for the whole process, so each change of the
 * variable is followed by a reset before the next expectation.
 */
#include "platform/base/errortext.h"
#include "platform/base/root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TEST(Root, RelativeRootBecomesAbsoluteAndPathsJoin)
{
    std::filesystem::path cwd = std::filesystem::current_path();
    setenv("ZOV_ROOT", "some/where/", 1);
    ZovResetRootForTesting();
    EXPECT_EQ(ZovRoot(), (cwd / "some/where").string());
    EXPECT_EQ(ZovPath("/var/lib/zov"), (cwd / "some/where/var/lib/zov").string());

    setenv("ZOV_ROOT", "/", 1);
    ZovResetRootForTesting();
    EXPECT_EQ(ZovRoot(), "");
    EXPECT_EQ(ZovPath("etc/zov"), "/etc/zov");
    unsetenv("ZOV_ROOT");
    ZovResetRootForTesting();
    EXPECT_EQ(ZovPath("etc"), "/etc");
}

TEST(ErrorText, EveryTextEndsWithLineEnd)
{
    for (DWORD code : {0u, 2u, 5u, 87u, 231u, 234u, 259u, 1018u, 1053u, 1056u, 1058u, 1060u, 1061u, 1062u,
                       1063u, 1067u, 1072u, 1073u, 1326u, 1385u, 2202u, 2221u, 2224u, 2453u}) {
        const char* text = SystemMessageText(code);
        ASSERT_NE(text, nullptr) << code;
        std::string s(text);
        // Some text must precede the line end; the check also keeps size() - 2 below from
        // wrapping.
        ASSERT_GE(s.size(), 3u);
        EXPECT_EQ(s.substr(s.size() - 2), "\r\n") << code;
    }
    EXPECT_EQ(SystemMessageText(123456), nullptr);
}
