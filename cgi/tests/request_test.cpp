// Reading a request: pair decoding, field capacities and faults, the body
// and query limits, the content type and the response header.
#include "cgi/request.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace {

// Holds the variables of the request being tested, because FakeEnv is a plain function with
// nowhere of its own to keep them. Read is the one place that fills it.
std::map<std::string, std::string> g_env;

// Tells an absent variable (null) from an empty one, as getenv does; the cases without a length,
// type or method depend on that. The pointer leads into g_env and lasts only until the next Read
// replaces the map.
const char* FakeEnv(const char* name)
{
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

// What one call leaves behind: the filled form, the response text, and in run the value
// ReadCgiRequest returned, which is false once the request has been refused.
struct Request {
    CgiForm form;
    std::string out;
    bool run = false;
};

// ReadCgiRequest on exactly the given variables and body.
Request Read(const std::map<std::string, std::string>& env, const std::string& body = "")
{
    // Replaces the whole map, so a variable set for an earlier case cannot leak into this one.
    g_env = env;
    Request r;
    std::FILE* in = fmemopen(const_cast<char*>(body.data()), body.size(), "rb");
    // fmemopen may refuse a zero-length buffer, so an empty body is read from an empty temporary
    // file that reports end of file at once.
    if (body.empty()) {
        in = std::tmpfile();
    }
    r.run = ReadCgiRequest(r.form, r.out, CgiEnvironment{FakeEnv, in});
    std::fclose(in);
    return r;
}

// Goes straight to the pair parser, past method, content type and length limits, so a failure here
// points at decoding alone.
CgiForm Parse(const std::string& text)
{
    CgiForm form;
    ParseFormText(form, text);
    return form;
}

TEST(CgiDecode, PairsDecodeAsTheFormEncodingRequires)
{
    // The first row fixes the order: plus signs become spaces before percent escapes are decoded,
    // otherwise the %2B in a%2Bb+c would end up as a space too. A broken escape loses just its
    // percent sign, so a%4 gives a4. The id field keeps 23 characters and drops the rest.
    struct Case {
        const char* name;
        std::string text;
        std::string id;
    } cases[] = {
        {"plus before percent", "id=a%2Bb+c", "a+b c"},
        {"lone percent dropped", "id=100%", "100"},
        {"percent without hex", "id=%zz", "zz"},
        {"one hex digit", "id=a%4", "a4"},
        {"lower-case hex", "id=%6a%6B", "jk"},
        {"name without case", "ID=x", "x"},
        {"encoded name", "%69d=y", "y"},
        {"last pair wins", "id=a&id=b", "b"},
        {"empty pieces skipped", "&&id=c&&", "c"},
        {"piece without equals ignored", "id&id=d&mode", "d"},
        {"value keeps later equals", "id=a=b", "a=b"},
        {"unknown name ignored", "idx=zz&id=e", "e"},
        {"cut to capacity", "id=" + std::string(30, 'q'), std::string(23, 'q')},
        {"decoded NUL ends the text", "id=ab%00cd", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.text).id, c.id);
    }
    CgiForm modes = Parse("mode=A&mode=Q");
    EXPECT_EQ(modes.mode, "Q");
}

TEST(CgiDecode, SwitchesAndNumbers)
{
    // Of these values only the word on, in any letter case, sets the switch. The last row shows
    // that a later empty value turns it off again.
    struct Case {
        const char* text;
        int box;
    } boxes[] = {{"box=on", 1}, {"box=ON", 1}, {"box=On", 1}, {"box=yes", 0}, {"box=1", 0}, {"box=on&box=", 0}};
    for (const Case& c : boxes) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text).box, c.box);
    }
    // Leading digits count and the rest is ignored, so 12abc gives 12. Text without digits gives
    // 0, and too large a number stops at 2147483647 instead of wrapping.
    CgiForm f = Parse("mlreport=2&mlwhocanpost=-1&mlmembdel=12abc");
    EXPECT_EQ(f.mlreport, 2);
    EXPECT_EQ(f.mlwhocanpost, -1);
    EXPECT_EQ(f.mlmembdel, 12);
    EXPECT_EQ(Parse("mlreport=99999999999999").mlreport, 2147483647);
    EXPECT_EQ(Parse("mlreport=x").mlreport, 0);
}

TEST(CgiDecode, LineEndsAndFaults)
{
    // Each CR LF pair is stored as one line feed, which this field accepts between members; the
    // same character is a fault in id below.
    CgiForm members = Parse("mlmember=a%40x%0D%0Ab%40y%0D%0A");
    EXPECT_EQ(members.mlmember, "a@x\nb@y\n");
    EXPECT_TRUE(FormFieldsSound(members, {"mlmember"}));

    // An id that is too long or holds a NUL is stored shortened and then looks ordinary, so
    // soundness cannot be judged from the stored text alone. The verdict belongs to the last value
    // given for a field. For fullname the limit is 79 characters: 79 pass, 80 do not.
    struct Case {
        const char* name;
        std::string text;
        const char* field;
        bool sound;
    } cases[] = {
        {"plain value", "id=ann", "id", true},
        {"at capacity", "fullname=" + std::string(79, 'f'), "fullname", true},
        {"over capacity", "fullname=" + std::string(80, 'f'), "fullname", false},
        {"line feed in a name", "id=a%0Ab", "id", false},
        {"bare CR in a member list", "mlmember=a%0Db", "mlmember", false},
        {"tab", "forward=a%09b", "forward", false},
        {"DEL", "group=a%7F", "group", false},
        {"NUL", "newpass=a%00b", "newpass", false},
        {"raw control byte", std::string("datasize=1\x01", 11), "datasize", false},
        {"a later sound value clears it", "id=a%0A&id=b", "id", true},
        {"UTF-8 passes", "fullname=%C3%A9", "fullname", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormFieldsSound(Parse(c.text), {c.field}), c.sound);
    }
}

TEST(CgiDecode, InPlaceHelpers)
{
    // Only a CR directly before a line feed goes; the lone one between b and c stays, in keeping
    // with the bare CR fault above.
    std::string t = "a\r\nb\rc\n\r\n";
    CrLfToLf(t);
    EXPECT_EQ(t, "a\nb\rc\n\n");
    std::string r = "a+b+";
    ReplaceChar(r, '+', ' ');
    EXPECT_EQ(r, "a b ");
    // The final percent has no hex digits, so the result is false, yet the text is still decoded
    // as far as possible.
    std::string d = "%41%";
    EXPECT_FALSE(UrlDecode(d));
    EXPECT_EQ(d, "A");
}

TEST(CgiRequest, HeaderDependsOnTheGateway)
{
    // The Status line is sent from CGI/1.1 on, whatever the letter case of the variable; a missing
    // variable counts as an older gateway.
    struct Case {
        const char* gateway;
        bool status;
    } cases[] = {{nullptr, false}, {"CGI/1.0", false}, {"CGI/1.1", true}, {"cgi/1.1", true}, {"CGI/1.2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gateway ? c.gateway : "none");
        std::map<std::string, std::string> env;
        if (c.gateway) {
            env["GATEWAY_INTERFACE"] = c.gateway;
        }
        Request r = Read(env);
        // Comparing the whole output also shows that a request without a method adds nothing after
        // the header and may still run.
        EXPECT_EQ(r.out, c.status ? "Content-type: text/html\nStatus: 200 Orl Korrect\n\n" : "Content-type: text/html\n\n");
        EXPECT_TRUE(r.run);
    }
}

TEST(CgiRequest, PostBodyLengths)
{
    const std::string form = "application/x-www-form-urlencoded";
    // The id is the body's last pair, so what was read shows in it.
    std::string body = "mode=Q&id=" + std::string(4095 - 10, 'z');
    // The fixed part mode=Q&id= has 10 characters, so 4085 more make exactly 4095. In the third
    // row a length of 12 ends the body after ab, leaving 2 characters in id. A missing length
    // means an empty form, whereas a malformed, negative or too large one refuses the request.
    struct Case {
        const char* name;
        const char* length;
        std::string body;
        bool run;
        size_t idChars;
    } cases[] = {
        {"exactly the limit", "4095", body, true, 23},
        {"shorter than said", "4095", "mode=Q&id=ab", true, 2},
        {"longer than said", "12", "mode=Q&id=abcdef", true, 2},
        {"missing length reads nothing", nullptr, "mode=Q&id=ab", true, 0},
        {"over the limit", "4096", body + "z", false, 0},
        {"far over the limit", "10000", body, false, 0},
        {"negative", "-1", "mode=Q&id=ab", false, 0},
        {"not a number", "12x", "mode=Q&id=ab", false, 0},
        {"blank", " 12", "mode=Q&id=ab", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> env = {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", form}};
        if (c.length) {
            env["CONTENT_LENGTH"] = c.length;
        }
        Request r = Read(env, c.body);
        EXPECT_EQ(r.run, c.run);
        // Set even for a refused request, so later code can still tell that it was a POST.
        EXPECT_TRUE(r.form.post);
        EXPECT_EQ(r.form.id.size(), c.idChars);
        bool refused = r.out.find("The form is longer than 4095 bytes.<BR>\n") != std::string::npos;
        EXPECT_EQ(refused, !c.run);
        // A refused body must leave no trace: mode comes first in the text and would show up if
        // even a part had been parsed.
        if (!c.run) {
            EXPECT_EQ(r.form.mode, "");
        }
    }
}

TEST(CgiRequest, ContentTypeIsTheMediaTypeAlone)
{
    // Letter case, surrounding blanks and everything from the semicolon on are ignored in the
    // comparison. For another type the name is shown to the user, and it comes from the client, so
    // it has to be escaped.
    struct Case {
        const char* type;
        bool parsed;
        const char* shown;
    } cases[] = {
        {"application/x-www-form-urlencoded", true, nullptr},
        {"Application/X-WWW-Form-Urlencoded", true, nullptr},
        {"application/x-www-form-urlencoded; charset=UTF-8", true, nullptr},
        {"  application/x-www-form-urlencoded ;", true, nullptr},
        {"text/plain", false, "Input = text/plain\n"},
        {"text/<b>plain</b>; x", false, "Input = text/&lt;b&gt;plain&lt;/b&gt;\n"},
        {"multipart/form-data; boundary=x", false, "Input = multipart/form-data\n"},
    };
    // Carries a password so that the check below can prove the body of a refused type is never
    // echoed.
    const std::string body = "mode=Q&oldpass=secret";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Request r = Read({{"REQUEST_METHOD", "post"}, {"CONTENT_TYPE", c.type},
                          {"CONTENT_LENGTH", std::to_string(body.size())}},
                         body);
        EXPECT_EQ(r.form.mode, c.parsed ? "Q" : "");
        EXPECT_EQ(r.run, c.parsed);
        EXPECT_EQ(r.out.find("secret"), std::string::npos);
        if (c.shown) {
            EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        }
    }
    // Without a content type the body is ignored but the request still runs, unlike one whose type
    // is wrong.
    Request noType = Read({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "6"}}, "mode=Q");
    EXPECT_EQ(noType.form.mode, "");
    EXPECT_TRUE(noType.run);
}

TEST(CgiRequest, QueryAndMethods)
{
    // The last pair of a 5000-character query lies beyond the 4095 read.
    std::string query = "id=" + std::string(4092, 'a') + "&mode=Q&" + std::string(900, 'b');
    // The id pair takes 3 + 4092 = 4095 characters, so the mode pair starts just past the limit
    // and is lost without an error.
    Request get = Read({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
    EXPECT_EQ(get.form.id, std::string(23, 'a'));
    EXPECT_EQ(get.form.mode, "");
    EXPECT_FALSE(get.form.post);
    // 4088 filler characters and the 7 of &mode=Q fill the limit exactly, which cuts off the V.
    Request cut = Read({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", std::string(4088, 'x') + "&mode=QV"}});
    EXPECT_EQ(cut.form.mode, "Q");

    // Method and field names ignore letter case. The server field of the form and the SERVER_NAME
    // variable are kept apart, the latter cut to 79 characters.
    Request lower = Read({{"REQUEST_METHOD", "get"}, {"QUERY_STRING", "mode=P&SERVER=s"}, {"SERVER_NAME", std::string(90, 'n')}});
    EXPECT_EQ(lower.form.mode, "P");
    EXPECT_EQ(lower.form.server, "s");
    EXPECT_EQ(lower.form.serverName, std::string(79, 'n'));
    // The query is read for GET alone; HEAD, an empty method and, below, a missing one leave the
    // form empty.
    for (const char* method : {"PUT", "HEAD", ""}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Read({{"REQUEST_METHOD", method}, {"QUERY_STRING", "mode=Q"}}).form.mode, "");
    }
    EXPECT_EQ(Read({{"QUERY_STRING", "mode=Q"}}).form.mode, "");
    EXPECT_EQ(Read({{"REQUEST_METHOD", "GET"}}).form.mode, "");
}

} // namespace
