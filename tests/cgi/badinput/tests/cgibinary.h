// Fixture of the CGI run straight: a private root owned by the unprivileged
// user that runs the CGI and the tools, the test pages (each
// "page=<name>" followed by templates/page.html) in etc/zov/cgi/t/, mail
// users made by zovnet, and read-backs of the registry, the accounts and
// the file tree.
#pragma once
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/temproot.h"
#include "tests/support/testfiles.h"

namespace cgitest {

namespace fs = std::filesystem;

inline const std::string kBin = ZOV_BIN_DIR;
inline constexpr uid_t kRunUid = 65534;
inline constexpr const char* kSuiteKey = "SOFTWARE\\KAVRO\\NQT";
inline const std::string kHeader = "Content-type: text/html\nStatus: 200 Orl Korrect\n\n";

// The page names of the account and list operations.
inline const std::vector<std::string> kPages = {
    "ng_joindata.html", "vi_join.html",  "ng_joinlimit.html", "ng_join.html",     "ok_join.html",
    "vi_query.html",    "ok_query.html", "ng_query.html",     "vi_pass.html",     "ng_pass.html",
    "ok_pass.html",     "vi_leave.html", "ng_leavepass.html", "ng_leave.html",    "ok_leave.html",
    "ng_forward.html",  "ok_forward.html", "ml-setup.html",   "ml-ng_join.html",  "ml-ok_leave.html",
    "ml-ng_leave.html", "ml-join.html",  "ml-leave.html"};

struct CgiRequest {
    CgiRequest(std::string m = "POST", std::string f = "", std::string type = "application/x-www-form-urlencoded",
               std::optional<std::string> length = std::nullopt)
        : method(std::move(m)), form(std::move(f)), contentType(std::move(type)), contentLength(std::move(length))
    {
    }
    std::string method;
    std::string form;                          // query (GET) or body (POST)
    std::string contentType;
    std::optional<std::string> contentLength;  // default: the body's size
    std::string pathInfo = "/t/";
};

struct CgiAnswer {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string body;   // after the header; "" when the header is missing
    bool header = false;
    std::string page;   // the test page's name, "" for none
};

// One entry of the file tree: kind, mode and content.
struct TreeEntry {
    char kind = 'f';
    unsigned mode = 0;
    std::string content;
    bool operator==(const TreeEntry&) const = default;
};
using Tree = std::map<std::string, TreeEntry>;

class CgiBinaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        R = root_.path() + "/zov";
        out_ = root_.path() + "/out";
        fs::create_directories(R);
        fs::create_directories(out_);
        chmod(root_.path().c_str(), 0755);
        ASSERT_EQ(chown(R.c_str(), kRunUid, kRunUid), 0);
        ASSERT_EQ(Tool("zovnet", {"hashcost", "1", "8192"}).exitCode, 0);
        ASSERT_EQ(Tool("zovnet", {"group", "add", "NQTUsers"}).exitCode, 0);
        Reg({"mkkey", kSuiteKey});
        std::string site = R + "/etc/zov/cgi/t/";
        ASSERT_EQ(Tool("/bin/mkdir", {"-p", site}).exitCode, 0);
        std::string body = testfiles::ReadFile(std::string(ZOV_CGI_TEMPLATES) + "/page.html");
        ASSERT_FALSE(body.empty());
        for (const std::string& page : kPages) {
            std::ofstream(site + page, std::ios::binary) << "page=" << page << "\n" << body;
        }
        site_ = site;
    }

    // A program run as the unprivileged user in a clean environment with the
    // root; a bare name is a program of the bin directory.
    testchild::Result Tool(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input = "", const std::vector<std::string>& env = {})
    {
        std::vector<std::string> argv = {"/usr/bin/env", "-i", "ZOV_ROOT=" + R};
        // A sanitizer build keeps the options it was started with.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = getenv(name)) {
                argv.push_back(std::string(name) + "=" + value);
            }
        }
        argv.insert(argv.end(), env.begin(), env.end());
        for (const char* s : {"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"}) {
            argv.push_back(s);
        }
        argv.push_back(program.find('/') == std::string::npos ? kBin + "/" + program : program);
        argv.insert(argv.end(), args.begin(), args.end());
        testchild::Child child(argv, out_, "run" + std::to_string(++runs_), input);
        return child.Wait();
    }
    std::string Reg(const std::vector<std::string>& args) { return Tool("zovreg", args).out; }
    std::string Net(const std::vector<std::string>& args, const std::string& input = "")
    {
        return Tool("zovnet", args, input).out;
    }

    CgiAnswer Cgi(const CgiRequest& r, const std::vector<std::string>& args = {})
    {
        std::vector<std::string> env = {"GATEWAY_INTERFACE=CGI/1.1", "SERVER_NAME=mail.test",
                                        "REQUEST_METHOD=" + r.method, "PATH_INFO=" + r.pathInfo};
        std::string input;
        if (strcasecmp(r.method.c_str(), "POST") == 0) {
            env.push_back("CONTENT_TYPE=" + r.contentType);
            env.push_back("CONTENT_LENGTH=" + r.contentLength.value_or(std::to_string(r.form.size())));
            input = r.form;
        } else {
            env.push_back("QUERY_STRING=" + r.form);
        }
        testchild::Result res = Tool("zovuser.cgi", args, input, env);
        CgiAnswer a;
        a.exitCode = res.exitCode;
        a.out = res.out;
        a.err = res.err;
        a.header = res.out.rfind(kHeader, 0) == 0;
        if (a.header) {
            a.body = res.out.substr(kHeader.size());
        }
        if (a.body.rfind("page=", 0) == 0) {
            a.page = a.body.substr(5, a.body.find('\n') - 5);
        }
        return a;
    }
    CgiAnswer Post(const std::string& form) { return Cgi({"POST", form}); }
    CgiAnswer Get(const std::string& query) { return Cgi({"GET", query}); }

    // A mail user with its password, in MailGroup.
    void AddMailUser(const std::string& name, const std::string& password)
    {
        ASSERT_EQ(Tool("zovnet", {"user", "add", name}, password + "\n").exitCode, 0);
        ASSERT_EQ(Tool("zovnet", {"group", "addmember", "NQTUsers", name}).exitCode, 0);
    }
    // Whether the store takes `password` for `name` (a batch logon refused
    // only for want of the right counts).
    bool PasswordIs(const std::string& name, const std::string& password)
    {
        testchild::Result r = Tool("zovnet", {"logon", name}, password + "\n");
        return r.exitCode == 0 || r.err.find("error 1385") != std::string::npos;
    }
    void SetSuite(const std::string& name, const std::string& type, const std::vector<std::string>& data)
    {
        std::vector<std::string> args = {"set", kSuiteKey, name, type};
        args.insert(args.end(), data.begin(), data.end());
        ASSERT_EQ(Tool("zovreg", args).exitCode, 0);
    }

    // Everything below the root but the account and registry stores (read
    // back through their tools) and the join lock.
    Tree Snapshot() const
    {
        Tree tree;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(R, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::string rel = fs::relative(it->path(), R).string();
            if (rel.rfind("var/lib/zov", 0) == 0 || rel.rfind("run", 0) == 0) {
                continue;
            }
            struct stat st {};
            lstat(it->path().c_str(), &st);
            TreeEntry e;
            e.mode = st.st_mode & 07777;
            e.kind = S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f';
            if (e.kind == 'f') {
                e.content = testfiles::ReadFile(it->path().string());
            }
            tree[rel] = e;
        }
        return tree;
    }
    // The paths that differ between two trees.
    static std::vector<std::string> Changed(const Tree& before, const Tree& after)
    {
        std::vector<std::string> paths;
        for (const auto& [path, entry] : after) {
            auto it = before.find(path);
            if (it == before.end() || !(it->second == entry)) {
                paths.push_back(path);
            }
        }
        for (const auto& [path, entry] : before) {
            if (!after.count(path)) {
                paths.push_back(path);
            }
        }
        return paths;
    }

    // The registry, the accounts and the files, for "nothing changed".
    struct State {
        std::string registry;
        std::string users;
        std::string members;
        Tree tree;
        bool operator==(const State&) const = default;
    };
    State Now()
    {
        return {Reg({"export"}), Net({"user", "list"}), Net({"group", "members", "NQTUsers"}), Snapshot()};
    }

    ScopedZovRoot root_{"cgi-binary"};
    std::string R;
    std::string out_;
    std::string site_;
    int runs_ = 0;
};

} // namespace cgitest
