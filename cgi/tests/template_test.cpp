// Template pages: the marker table in order, 255-character pieces, "%%"
// and the first "%s", escaping of every substituted text, the member and
// list markers, and a missing page.
#include "cgi/template.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/editreg/registryroot.h"
#include "tests/support/temproot.h"

namespace {

// Registry path under which each list is a subkey, with its members one level further down in
// Members.
constexpr const char kLists[] = "SOFTWARE\\KAVRO\\NQT\\Lists";

// Gives each test an empty site named t in a temporary root, plus a form to fill pages from.
class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        // OpenCgiSite accepts only an existing directory, so this has to come first.
        std::filesystem::create_directories(CgiTemplateRoot() + "t");
        site_ = OpenCgiSite("/t/");
        ASSERT_TRUE(site_.Open());
    }
    void Page(const std::string& name, const std::string& text)
    {
        // Binary mode writes line ends exactly as given. The temporary stream closes at the end of
        // the statement, so the page is complete before Send reads it.
        std::ofstream(site_.dir + name, std::ios::binary) << text;
    }
    std::string Send(const std::string& name)
    {
        std::string out;
        SendTemplate(out, form_, site_, name.c_str());
        return out;
    }

    // Built before site_ and destroyed after it, as the site's directory lies below this root.
    ScopedZovRoot root_{"cgi-template"};
    CgiSite site_;
    CgiForm form_;
};

TEST_F(TemplateTest, PiecesFollowTheMarkerTable)
{
    form_.id = "ann";
    form_.group = "NQTUsers";
    form_.mode = "AV";
    form_.serverName = "mail.test";
    form_.server = "free";
    // The passwords are set to real text so that the empty brackets expected below prove they are
    // never put into a page.
    form_.oldpass = form_.newpass = form_.renewpass = "secret";
    form_.mlpass = "listsecret";
    form_.error = "bad";
    // For a choice with several buttons the number picks the marker: with 1 here, the marker
    // ending in 1 gets CHECKED and the one ending in 0 gets nothing.
    form_.mlwhocanpost = 1;
    form_.mlreport = 2;
    form_.mlsave = 1;
    // A piece is filled for one marker only, the first in table order that it contains, and its
    // value goes into the first %s. So in the first row id wins and the %s of group stays. %%
    // becomes % with or without a marker, and in %%s that leaves a literal %s while the value goes
    // to the next slot. The mlreportaddr row makes sure that its marker is not taken for one of
    // the mlreport buttons.
    struct Case {
        const char* piece;
        const char* filled;
    } cases[] = {
        {"<INPUT NAME=\"id\" VALUE=\"%s\"><!--group-->%s\n", "<INPUT NAME=\"id\" VALUE=\"ann\"><!--group-->%s\n"},
        {"<!--group-->%s\n", "<!--group-->NQTUsers\n"},
        {"<!--mode-->%s <!--svr-->%s\n", "<!--mode-->AV <!--svr-->%s\n"},
        {"<!--svr-->%s <!--server-->\n", "<!--svr-->mail.test <!--server-->\n"},
        {"<!--server-->%s\n", "<!--server-->free\n"},
        {"100%% <!--id-->%s %d %s %\n", "100% <!--id-->ann %d %s %\n"},
        {"%%s <!--id-->%s\n", "%s <!--id-->ann\n"},
        {"no marker 100%% %s\n", "no marker 100% %s\n"},
        {"<!--id--> without a slot\n", "<!--id--> without a slot\n"},
        {"<!--oldpass-->[%s] <!--newpass-->\n", "<!--oldpass-->[] <!--newpass-->\n"},
        {"<!--renewpass-->[%s]\n", "<!--renewpass-->[]\n"},
        {"<!--mlpass-->[%s]\n", "<!--mlpass-->[]\n"},
        {"<!--error-->%s\n", "<!--error-->bad\n"},
        {"<!--mlwhocanpost0-->[%s]", "<!--mlwhocanpost0-->[]"},
        {"<!--mlwhocanpost1-->[%s]", "<!--mlwhocanpost1-->[CHECKED]"},
        {"<!--mlreport2-->[%s]", "<!--mlreport2-->[CHECKED]"},
        {"<!--mlreportaddr-->[%s]", "<!--mlreportaddr-->[]"},
        {"<!--mlsave-->[%s]", "<!--mlsave-->[CHECKED]"},
        {"<!--mlnofrom-->[%s]", "<!--mlnofrom-->[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        EXPECT_EQ(FillTemplatePiece(c.piece, form_), c.filled);
    }
}

TEST_F(TemplateTest, SwitchWords)
{
    // The member pointer lets one loop set a different switch for each row. Mind the wording:
    // discard set to 1 reads doesn't discard, while datadiscard set to 1 reads discard.
    struct Case {
        const char* marker;
        int CgiForm::* field;
        const char* on;
        const char* off;
    } cases[] = {
        {"<!--discard-->%s", &CgiForm::discard, "doesn't discard", "discard"},
        {"<!--datadiscard-->%s", &CgiForm::datadiscard, "discard", "doesn't discard"},
        {"<!--definedata-->%s", &CgiForm::definedata, "define", "undefine"},
        {"<!--box-->%s", &CgiForm::box, "deletes", "doesn't delete"},
        {"<!--auth-->%s", &CgiForm::auth, "Set.", "doesn't set."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        // Cuts off the two characters of %s, leaving the marker that stays in the output in front
        // of the word.
        std::string marker = std::string(c.marker).substr(0, std::string(c.marker).size() - 2);
        CgiForm form;
        // A fresh form has its switches at 0, so this line tests the off word before the field is
        // set.
        EXPECT_EQ(FillTemplatePiece(c.marker, form), marker + c.off);
        form.*c.field = 1;
        EXPECT_EQ(FillTemplatePiece(c.marker, form), marker + c.on);
    }
}

TEST_F(TemplateTest, EverySubstitutedTextIsEscaped)
{
    const std::string evil = "<img src=x onerror='a'>&\"";
    // Each & of the source is escaped once; escaping the result again would turn &lt; into
    // &amp;lt; and fail the search below.
    const std::string escaped = "&lt;img src=x onerror=&#39;a&#39;&gt;&amp;&quot;";
    form_.fullname = evil;
    form_.error = evil;
    form_.mltitle = evil;
    form_.serverName = evil;
    // Covers both ways a page names a field, the comment marker and the NAME attribute of an
    // input, where an unescaped quote would end the value early.
    for (const char* piece : {"<!--fullname-->%s", "NAME=\"fullname\" VALUE=\"%s\"", "<!--error-->%s",
                              "<!--mltitle-->%s", "<!--svr-->%s"}) {
        SCOPED_TRACE(piece);
        std::string filled = FillTemplatePiece(piece, form_);
        EXPECT_NE(filled.find(escaped), std::string::npos) << filled;
        EXPECT_EQ(filled.find("<img"), std::string::npos);
    }
}

TEST_F(TemplateTest, PagesAreReadInPiecesOf255)
{
    form_.id = "ann";
    // A marker at character 280 lies in the second piece; one that starts
    // at 250 is cut in two and missed.
    std::string longLine = std::string(280, 'a') + "<!--id-->%s" + std::string(10, 'b') + "\n";
    // The marker is in the first piece, but the final %s comes after more than 300 characters and
    // so falls into the second, which has no marker and keeps it.
    std::string early = "<!--id-->%s" + std::string(300, 'd') + "%s\n";
    // The first piece ends after 5 characters of the marker, so neither half matches and the line
    // is sent unchanged, %s included.
    std::string across = std::string(250, 'c') + "<!--id-->%s\n";
    // The last line has no line end, which must not keep it from being filled and sent.
    Page("p.html", "first %% line\n" + longLine + across + early + "last <!--id-->%s");
    std::string expect = "first % line\n" + std::string(280, 'a') + "<!--id-->ann" + std::string(10, 'b') + "\n" +
                         across + "<!--id-->ann" + std::string(300, 'd') + "%s\n" + "last <!--id-->ann";
    EXPECT_EQ(Send("p.html"), expect);
}

TEST_F(TemplateTest, MissingPageNamesThePageOnly)
{
    // The message gives the name asked for but not the directory, which would reveal the server's
    // layout. A closed site below gives the same text.
    EXPECT_EQ(Send("nosuch.html"), "file not found. (nosuch.html)<BR>\n");
    CgiSite closed;
    std::string out;
    SendTemplate(out, form_, closed, "x.html");
    EXPECT_EQ(out, "file not found. (x.html)<BR>\n");
}

TEST_F(TemplateTest, MemberAndListMarkers)
{
    // Created in the reverse of the order expected below, which shows that entries come out sorted
    // by name, not by creation.
    RegEnsureKey(nullptr, (std::string(kLists) + "\\team\\Members\\a@x.test").c_str());
    RegEnsureKey(nullptr, (std::string(kLists) + "\\team\\Members\\<b>@x.test").c_str());
    RegEnsureKey(nullptr, (std::string(kLists) + "\\a&b <i>").c_str());
    form_.mlname = "team";
    form_.next = "LS";
    Page("m.html", "<UL>\n<!--mlmembers-->\n</UL>\n");
    // The x and y around the marker are missing from the expected output: the entries replace the
    // whole piece, not just the marker.
    Page("l.html", "x<!--mllists-->y\n");

    EXPECT_EQ(Send("m.html"), "<UL>\n</UL>\n") << "members listed without the password check";
    form_.showMembers = true;
    EXPECT_EQ(Send("m.html"), "<UL>\n&lt;b&gt;@x.test<BR>\na@x.test<BR>\n</UL>\n");
    // showMembers is still true here, so the empty result comes from the name, which holds a path
    // separator and is no list.
    form_.mlname = "team\\Members";
    EXPECT_EQ(Send("m.html"), "<UL>\n</UL>\n");

    // Each name appears twice, percent-encoded in the link and HTML-escaped as its text; a raw &
    // in the link would end the mlname value.
    EXPECT_EQ(Send("l.html"), "<A HREF=\"./?mode=LS&mlname=a%26b%20%3Ci%3E\">a&amp;b &lt;i&gt;</A><BR>\n"
                              "<A HREF=\"./?mode=LS&mlname=team\">team</A><BR>\n");
    // The mode in the link comes from the form, so it has to be encoded like the list name.
    form_.next = "\"<";
    EXPECT_NE(Send("l.html").find("mode=%22%3C&"), std::string::npos);
}

// The result is the number of subkeys plus one, because the call that finds no further key is
// counted too: one list gives 2, two give 3. Without the key itself it is 0. A null text pointer
// asks for the count alone.
TEST_F(TemplateTest, ListSubKeysCountsItsCalls)
{
    EXPECT_EQ(ListSubKeys("SOFTWARE\\KAVRO\\NQT\\Lists", nullptr, 0), 0);
    RegEnsureKey(nullptr, (std::string(kLists) + "\\one").c_str());
    EXPECT_EQ(ListSubKeys(kLists, nullptr, 0), 2);
    RegEnsureKey(nullptr, (std::string(kLists) + "\\two").c_str());
    std::string lines;
    EXPECT_EQ(ListSubKeys(kLists, &lines, 0), 3);
    EXPECT_EQ(lines, "one<BR>\ntwo<BR>\n");
}

TEST(CgiEscape, HtmlAndUrl)
{
    EXPECT_EQ(HtmlEscape("a&<>\"'b"), "a&amp;&lt;&gt;&quot;&#39;b");
    // Letters, digits and - _ . ~ pass unchanged. A space becomes %20 and not a plus sign, and a
    // multi-byte character is encoded byte by byte.
    EXPECT_EQ(UrlEncode("a-b_c.d~e f&g=h/\xC3\xA9"), "a-b_c.d~e%20f%26g%3Dh%2F%C3%A9");
}

} // namespace
