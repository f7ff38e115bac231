// The site rule: PATH_INFO "/<1-32 of A-Za-z0-9_->/" names a real
// directory right below the template root, never through a symlink.
#include "cgi/sitedir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temproot.h"

namespace fs = std::filesystem;

namespace {

// The accepted name of 26 letters and 6 digits has exactly 32 characters, and one more digit is
// refused. Since dots are not allowed, neither . nor .. can pass, and a percent sign is refused as
// it stands, without decoding.
TEST(CgiSite, PathInfoRule)
{
    struct Case {
        const char* pathInfo;
        bool valid;
    } cases[] = {
        {"/sample/", true},
        {"/A-z_09/", true},
        {"/abcdefghijklmnopqrstuvwxyz012345/", true},
        {"/abcdefghijklmnopqrstuvwxyz0123456/", false},
        {"/sample", false},
        {"sample/", false},
        {"//", false},
        {"/", false},
        {"", false},
        {"/../", false},
        {"/./", false},
        {"/a/../", false},
        {"/sa mple/", false},
        {"/a//", false},
        {"/a/b/", false},
        {"/s%2e/", false},
        {"/s\xC3\xA9/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathInfo);
        EXPECT_EQ(SitePathValid(c.pathInfo), c.valid);
    }
    // An unset PATH_INFO arrives as a null pointer and must be refused like an empty one.
    EXPECT_FALSE(SitePathValid(nullptr));
}

TEST(CgiSite, OpensOnlyARealDirectoryBelowTheRoot)
{
    ScopedZovRoot root("cgi-site");
    ASSERT_TRUE(root.ok());
    std::string base = CgiTemplateRoot();
    EXPECT_EQ(base, root.path() + "/etc/zov/cgi/");
    // A missing template root gives a closed site, not an exception.
    EXPECT_FALSE(OpenCgiSite("/sample/").Open()) << "no template root yet";

    fs::create_directories(base + "sample");
    fs::create_directories(root.path() + "/elsewhere");
    // The target is a real directory, so the link itself is the only reason for the refusal below.
    fs::create_directory_symlink(root.path() + "/elsewhere", base + "linked");
    std::ofstream(base + "plainfile") << "x";

    CgiSite site = OpenCgiSite("/sample/");
    ASSERT_TRUE(site.Open());
    EXPECT_EQ(site.name, "sample");
    EXPECT_EQ(site.dir, base + "sample/");
    EXPECT_FALSE(OpenCgiSite("/linked/").Open());
    EXPECT_FALSE(OpenCgiSite("/plainfile/").Open());
    EXPECT_FALSE(OpenCgiSite("/missing/").Open());

    // Moving hands the open directory over: the new object is open, and the old one must report
    // closed.
    CgiSite moved = std::move(site);
    EXPECT_TRUE(moved.Open());
    EXPECT_FALSE(site.Open());
}

} // namespace
