// The sample site: every page an operation names exists and fills without
// a stray "%s" or an unescaped value, every ng_ page shows the error text,
// and the settings page lists members only once the list password passed.
#include "cgi/lists.h"
#include "cgi/template.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/listrecord/listsettings.h"
#include "platform/base/root.h"
#include "tests/support/regwrites.h"
#include "tests/support/temproot.h"

namespace {

// Points into the source tree, so the tests fill the sample pages as they stand there and a
// changed page is checked on the next run.
const std::string kSampleDir = std::string(ZOV_SOURCE_DIR) + "/cgi/templates/sample";

// Gives each test a temporary root with its own copy of the sample site, so keys and files made by
// one test do not reach another.
class SampleSiteTest : public ::testing::Test, protected RegistryWrites {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        // The copy below creates just its last directory, so the parents must exist first. The
        // site can be opened only after both steps.
        std::filesystem::create_directories(ZovPath("etc/zov/cgi"));
        std::filesystem::copy(kSampleDir, ZovPath("etc/zov/cgi/sample"));
        site_ = OpenCgiSite("/sample/");
        ASSERT_TRUE(site_.Open());
    }
    std::string Page(const CgiForm& form, const char* page)
    {
        std::string out;
        SendTemplate(out, form, site_, page);
        return out;
    }

    // Declared before site_ so that it is built first and destroyed last; the site lives in a
    // directory below this root.
    ScopedZovRoot root_{"cgi-sample"};
    CgiSite site_;
};

TEST_F(SampleSiteTest, EveryPageFillsAndEscapes)
{
    const char* const pages[] = {
        "ng_joindata.html", "vi_join.html", "ng_joinlimit.html", "ng_join.html",  "ok_join.html",
        "vi_query.html",    "ok_query.html", "ng_query.html",    "vi_pass.html",  "ng_pass.html",
        "ok_pass.html",     "vi_leave.html", "ng_leavepass.html", "ng_leave.html", "ok_leave.html",
        "ng_forward.html",  "ok_forward.html", "ml-setup.html",  "ml-ng_join.html", "ml-ok_leave.html",
        "ml-ng_leave.html", "ml-join.html",  "ml-leave.html",
    };
    // List and member names carry markup too, because they reach the pages from the registry and
    // not through the form. The slash is part of the name, as keys are separated by backslashes.
    MakeKey(ListKeyPath("<b>list</b>") + "\\Members\\<i>m</i>");
    const std::string probe = "<img src=x onerror=window.__p=1>";
    CgiForm form;
    for (std::string* text : {&form.id, &form.fullname, &form.homedir, &form.group, &form.forward, &form.datasize,
                              &form.mltitle, &form.mlsavefolder, &form.mlreportaddr, &form.mladminaddr,
                              &form.mlcount, &form.server, &form.serverName}) {
        *text = probe;
    }
    form.mlname = "<b>list</b>";
    // Becomes the mode in the links to each list, checked after the loop.
    form.next = "LS";
    form.error = "error <s>text</s>";
    // Without this the member lines stay out and the escaping of member names would go untested.
    form.showMembers = true;
    for (const char* page : pages) {
        const std::string out = Page(form, page);
        EXPECT_EQ(out.find("file not found"), std::string::npos) << page;
        // One %s is filled per piece of a page, so a leftover one means that a template line holds
        // two and has to be split.
        EXPECT_EQ(out.find("%s"), std::string::npos) << page << ": a line with two values";
        for (const char* raw : {"<img", "<b>", "<i>", "<s>"}) {
            EXPECT_EQ(out.find(raw), std::string::npos) << page << " shows " << raw;
        }
        // Searches the whole name and not just its start, so that ml-ng_join.html and
        // ml-ng_leave.html are covered as well.
        if (std::string(page).find("ng_") != std::string::npos) {
            EXPECT_NE(out.find("error &lt;s&gt;text&lt;/s&gt;"), std::string::npos) << page;
        }
        // The closing tag shows that the page was sent to its end.
        EXPECT_NE(out.find("</HTML>"), std::string::npos) << page;
    }
    // The same list name needs percent encoding inside a link, while the member name below is
    // plain page text and needs HTML escaping.
    EXPECT_NE(Page(form, "ml-join.html").find("?mode=LS&mlname=%3Cb%3Elist%3C%2Fb%3E"), std::string::npos);
    EXPECT_NE(Page(form, "ml-setup.html").find("&lt;i&gt;m&lt;/i&gt;<BR>"), std::string::npos);
}

TEST_F(SampleSiteTest, SettingsPageListsMembersOnlyAfterThePassword)
{
    MakeKey(ListKeyPath("team") + "\\Members\\ann@a.example");
    SetText(ListKeyPath("team"), "ListPassword", "right");
    SetNumber(ListKeyPath("team"), "ReplyTo", 0);

    // Not a POST, so no password is checked: the page opens with the settings but without the
    // members.
    CgiForm view;
    view.mlname = "team";
    // Must run before Page, since it loads the stored settings into the form that the template
    // then shows.
    EXPECT_EQ(ListSetup(view, CgiSite{}), "ml-setup.html");
    const std::string shown = Page(view, "ml-setup.html");
    EXPECT_EQ(shown.find("ann@a.example"), std::string::npos);
    // No value was stored for this switch, so it shows as on by default; ReplyTo was stored as 0
    // and therefore stays unchecked.
    EXPECT_NE(shown.find("NAME=\"mlexheader\" CHECKED"), std::string::npos);
    EXPECT_EQ(shown.find("NAME=\"mlreplyto\" CHECKED"), std::string::npos);

    // Both passwords lead to a filled page and differ only in the member list. A new form for each
    // keeps showMembers from carrying over.
    for (const char* pass : {"wrong", "right"}) {
        CgiForm post;
        post.post = true;
        post.mlname = "team";
        post.mlpass = pass;
        post.mlexheader = 1;
        ListSetup(post, CgiSite{});
        const bool listed = Page(post, "ml-setup.html").find("ann@a.example<BR>") != std::string::npos;
        EXPECT_EQ(listed, std::string(pass) == "right") << pass;
    }
}

} // namespace
