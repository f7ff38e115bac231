// Bad input straight to the program: other content types, bodies over the
// limit with true and lying lengths, writes by GET, control-file injection,
// and a seeded fuzz of broken requests. Each answer is the header with a
// test page, one error line or nothing; nothing unescaped comes back; and
// the accounts, the registry and the files change only as an ok_ page says.
#include <algorithm>
#include <random>
#include <set>

#include "tests/cgi/badinput/tests/cgibinary.h"

namespace {

using namespace cgitest;

class CgiBadInput : public CgiBinaryTest {
protected:
    void SetUp() override
    {
        CgiBinaryTest::SetUp();
        AddMailUser("ann", "ann-pw");
        ASSERT_EQ(Tool("zovreg", {"mkkey", std::string(kSuiteKey) + "\\Lists\\staff\\Members\\a@x.test"}).exitCode,
                  0);
    }
    // No crash, no sanitizer report, and a well-formed answer.
    static void ExpectClean(const CgiAnswer& a)
    {
        EXPECT_EQ(a.exitCode, 0);
        EXPECT_EQ(a.err, "");
        EXPECT_TRUE(a.header) << a.out.substr(0, 200);
    }
};

TEST_F(CgiBadInput, RefusedRequestsChangeNothing)
{
    const std::string tooLong = "The form is longer than 4095 bytes.<BR>\n";
    std::string big = "mode=F&id=ann&oldpass=ann-pw&forward=bob%40x.test&mlmember=" + std::string(4100, 'm');
    struct Case {
        const char* name;
        CgiRequest request;
        std::string body; // exact
    } cases[] = {
        {"text/plain with a password", {"POST", "mode=P&id=ann&oldpass=ann-pw&newpass=x&renewpass=x", "text/plain"},
         "Input = text/plain\n"},
        {"form type misspelt", {"POST", "mode=Q&id=ann", "application/x-www-form-urlencodedX"},
         "Input = application/x-www-form-urlencodedX\n"},
        {"markup in the type", {"POST", "mode=Q", "<script>x</script>"},
         "Input = &lt;script&gt;x&lt;/script&gt;\n"},
        {"true length over the limit", {"POST", big}, tooLong},
        {"lying length over the limit", {"POST", "mode=Q&id=ann", "application/x-www-form-urlencoded", "10000"},
         tooLong},
        {"negative length", {"POST", "mode=Q&id=ann", "application/x-www-form-urlencoded", "-1"}, tooLong},
        {"length not a number", {"POST", "mode=Q&id=ann", "application/x-www-form-urlencoded", "0x10"}, tooLong},
        {"forward by GET", {"GET", "mode=F&id=ann&oldpass=ann-pw&forward=bob%40x.test"}, ""},
        {"leave by GET", {"GET", "mode=D&id=ann&oldpass=ann-pw&box=on"}, ""},
        {"password by GET", {"GET", "mode=P&id=ann&oldpass=ann-pw&newpass=x&renewpass=x"}, ""},
        {"injected control lines",
         {"POST", "mode=F&id=ann&oldpass=ann-pw&forward=x%40y%0A%5Bautoprocess%5D%0Amodule+%2Fbin%2Fsh"}, ""},
        {"injected size", {"POST", "mode=F&id=ann&oldpass=ann-pw&forward=x%40y&datadiscard=on&definedata=on"
                                   "&datasize=1%0A%5Bautoprocess%5D"}, ""},
        {"length shorter than the body", {"POST", "mode=Q&id=ann&mode=D&oldpass=ann-pw", "application/x-www-form-urlencoded", "13"}, ""},
    };
    State before = Now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CgiAnswer a = Cgi(c.request);
        ExpectClean(a);
        if (!c.body.empty()) {
            EXPECT_EQ(a.body, c.body);
        } else {
            // A page: the forward-by-GET one names the POST rule.
            EXPECT_FALSE(a.page.empty()) << a.body;
        }
        EXPECT_EQ(a.body.find("ann-pw"), std::string::npos);
    }
    EXPECT_EQ(Get("mode=F&id=ann&oldpass=ann-pw&forward=b%40x.test").page, "ng_forward.html");
    EXPECT_EQ(Cgi({"POST", "mode=Q&id=ann&mode=D&oldpass=ann-pw", "application/x-www-form-urlencoded", "13"}).page,
              "ok_query.html");
    EXPECT_EQ(Now(), before);
    EXPECT_TRUE(PasswordIs("ann", "ann-pw"));
}

// A registry export without the keys below the Lists key.
std::string OutsideLists(const std::string& exported)
{
    const std::string lists = "key\tSOFTWARE\\\\KAVRO\\\\NQT\\\\Lists\\\\";
    std::string out;
    bool inside = false;
    for (size_t at = 0; at < exported.size();) {
        size_t nl = exported.find('\n', at);
        std::string line = exported.substr(at, nl == std::string::npos ? std::string::npos : nl - at + 1);
        at = nl == std::string::npos ? exported.size() : nl + 1;
        if (line.rfind("key\t", 0) == 0) {
            inside = line.rfind(lists, 0) == 0;
        }
        if (!inside) {
            out += line;
        }
    }
    return out;
}

// Random requests built from broken pieces, with a fixed seed: the same
// requests on every run.
class Fuzzer {
public:
    explicit Fuzzer(unsigned seed) : rng_(seed) {}

    CgiRequest Next()
    {
        CgiRequest r;
        r.method = Pick<std::string>({"POST", "POST", "GET", "post", "PUT"});
        if (Chance(10)) {
            r.contentType = Pick<std::string>({"text/plain", "application/x-www-form-urlencoded; charset=UTF-8",
                                               "multipart/form-data", "<b>x</b>"});
        }
        r.pathInfo = Chance(8) ? Pick<std::string>({"/../", "/t/../t/", "//", "/t", "/../../etc/", "/t/%2e%2e/",
                                                    "/" + std::string(33, 'a') + "/", "/T/", "/t/\n"})
                               : "/t/";
        std::string form = "mode=" + (Chance(60) ? Pick<std::string>({"A", "A", "AV", "Q", "QV", "P", "PV", "D", "DV", "F"})
                                                 : Pick<std::string>({"L", "LA", "LD", "LS", "LL", "X", "", "A%00", Noise(3)}));
        if (Chance(10)) {
            // A join that may pass, so accounts appear that the read-back must explain.
            form = "mode=A&id=u" + std::to_string(Below(1000)) + "&newpass=" + Value() + "&group=NQTUsers";
        }
        int fields = static_cast<int>(Below(8));
        for (int i = 0; i < fields; ++i) {
            form += "&" + Pick<std::string>({"id", "ID", "fullname", "homedir", "oldpass", "newpass", "renewpass",
                                             "group", "forward", "datasize", "mlname", "mlmember", "mlpass",
                                             "mltitle", "next", "server", "box", "discard", "datadiscard",
                                             "definedata", "auth", "mlreport", "mlwhocanpost", "mlmembdel"}) +
                    "=" + Value();
        }
        if (Chance(20)) {
            form += "&" + Noise(static_cast<int>(Below(200)));
        }
        if (Chance(15)) {
            form += "&mlmember=" + std::string(4000 + Below(300), 'm');
        }
        r.form = form;
        if (Chance(10)) {
            r.contentLength = Pick<std::string>({"10000", "-1", "4096", "0", "abc", "", "4095",
                                                 std::to_string(form.size() / 2), std::to_string(form.size() + 50)});
        }
        return r;
    }

private:
    template <class T>
    T Pick(std::initializer_list<T> items)
    {
        return *(items.begin() + Below(items.size()));
    }
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }
    std::string Noise(int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s += static_cast<char>(Below(256));
        }
        return s;
    }
    // A value of the kinds that have broken programs of this sort.
    std::string Value()
    {
        switch (Below(15)) {
        case 14: return "u" + std::to_string(Below(100));
        case 0: return std::string(Below(300), 'v');
        case 1: return "%" + Noise(2);
        case 2: return "%0" + std::string(Below(3), '%');
        case 3: return "a%00b";
        case 4: return "x%0D%0Ay%0Az%0D";
        case 5: return "%3Cscript%3Ealert(1)%3C%2Fscript%3E";
        case 6: return "<x-fuzz onerror=1>\"'&";
        case 7: return "..%2F..%2Fetc%2Fpasswd";
        case 8: return "x%40y%0A%5Bautoprocess%5D%0Amodule+x";
        case 9: return "on";
        case 10: return "ann";
        case 11: return "NQTUsers";
        case 12: return Noise(static_cast<int>(Below(40)));
        default: return "%25s%25d%25n%%";
        }
    }
    std::mt19937 rng_;
};

TEST_F(CgiBadInput, SeededFuzz)
{
    constexpr int kRequests = 1200;
    Fuzzer fuzz(20270102);
    State before = Now();
    std::set<std::string> pages(kPages.begin(), kPages.end());
    std::set<std::string> joined;
    bool listWrites = false;
    int seen[3] = {0, 0, 0};
    for (int i = 0; i < kRequests; ++i) {
        CgiRequest r = fuzz.Next();
        CgiAnswer a = Cgi(r);
        SCOPED_TRACE("request " + std::to_string(i) + ": " + r.method + " " + r.pathInfo + " " +
                     r.form.substr(0, 300));
        ASSERT_EQ(a.exitCode, 0);
        ASSERT_EQ(a.err, "");
        ASSERT_TRUE(a.header) << a.out.substr(0, 300);
        std::string body = a.body;
        // Lines of the store's status may precede a join's page.
        while (body.rfind("Error adding user: ", 0) == 0 || body.rfind("Invalid Parameter Error", 0) == 0) {
            body = body.substr(body.find('\n') + 1);
        }
        if (a.page.empty() && body.rfind("page=", 0) == 0) {
            a.page = body.substr(5, body.find('\n') - 5);
        }
        if (!a.page.empty()) {
            ASSERT_TRUE(pages.count(a.page)) << a.page;
            ++seen[0];
        } else if (!body.empty()) {
            bool oneLine = body.find('\n') == body.size() - 1;
            bool known = body.rfind("file not found. (", 0) == 0 || body.rfind("Input = ", 0) == 0 ||
                         body == "The form is longer than 4095 bytes.<BR>\n";
            ASSERT_TRUE(oneLine && known) << body.substr(0, 300);
            ++seen[1];
        } else {
            ++seen[2];
        }
        std::string lower = body;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        ASSERT_EQ(lower.find("<x-fuzz"), std::string::npos) << body;
        ASSERT_EQ(lower.find("<script"), std::string::npos) << body;
        if (a.page == "ok_join.html") {
            size_t at = body.find("<INPUT NAME=\"id\" VALUE=\"");
            joined.insert(body.substr(at + 24, body.find('"', at + 24) - at - 24));
        }
        listWrites = listWrites || a.page == "ml-setup.html" || a.page == "ml-ok_leave.html";
        ASSERT_NE(a.page, "ok_pass.html");
        ASSERT_NE(a.page, "ok_leave.html");
        ASSERT_NE(a.page, "ok_forward.html");
    }
    // Every kind of answer came up, passing joins too.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
    EXPECT_FALSE(joined.empty());

    State after = Now();
    std::string list = after.users;
    // Only a list page that reports a write may have changed a list.
    if (listWrites) {
        EXPECT_EQ(OutsideLists(after.registry), OutsideLists(before.registry)) << "the fuzz changed the registry";
    } else {
        EXPECT_EQ(after.registry, before.registry) << "the fuzz changed the registry";
    }
    EXPECT_TRUE(PasswordIs("ann", "ann-pw"));
    std::set<std::string> listed;
    for (size_t at = 0; at < list.size();) {
        size_t nl = list.find('\n', at);
        listed.insert(list.substr(at, nl - at));
        at = nl + 1;
    }
    joined.insert("ann");
    EXPECT_EQ(listed, joined) << "accounts other than the joined ones";
    for (const std::string& path : Changed(before.tree, after.tree)) {
        bool joinedHome = false;
        for (const std::string& id : joined) {
            joinedHome = joinedHome || path == "home" || path.rfind("home/" + id, 0) == 0;
        }
        EXPECT_TRUE(joinedHome || path == "etc/zov/cgi/t/useradd.log") << path;
    }
}

} // namespace
