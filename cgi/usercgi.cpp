// The CGI's entry and its dispatch by the first letter of `mode`.
#include "cgi/usercgi.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "cgi/accountops.h"
#include "cgi/lists.h"
#include "cgi/template.h"

namespace {

std::string ListOperation(CgiForm& form, const CgiSite& site)
{
    char sub = form.mode.size() > 1 ? form.mode[1] : '\0';
    switch (sub) {
    case 'A': return ListAdd(form, site);
    case 'D': return ListDelete(form, site);
    case 'S': return ListSetup(form, site);
    case 'L': return ListChoose(form, site);
    default: return "";
    }
}

// The page an operation starts from, named when the site is unusable and
// nothing may run.
std::string FirstPage(const CgiForm& form)
{
    char letter = form.mode.empty() ? '\0' : form.mode[0];
    char sub = form.mode.size() > 1 ? form.mode[1] : '\0';
    switch (letter) {
    case 'A': return "vi_join.html";
    case 'Q': return "vi_query.html";
    case 'P': return "vi_pass.html";
    case 'D': return "vi_leave.html";
    case 'F': return "ng_forward.html";
    case 'L':
        if (sub == 'A' || sub == 'S') {
            return "ml-setup.html";
        }
        if (sub == 'D') {
            return "ml-leave.html";
        }
        if (sub == 'L') {
            return form.next.size() > 1 && form.next[1] == 'S' ? "ml-join.html" : "ml-leave.html";
        }
        return "";
    default: return "";
    }
}

} // namespace

std::string RunCgiOperation(CgiForm& form, const CgiSite& site, std::string& out)
{
    char letter = form.mode.empty() ? '\0' : form.mode[0];
    switch (letter) {
    case 'A': return JoinAccount(form, site, out);
    case 'Q': return QueryAccount(form);
    case 'P': return ChangePassword(form, site);
    case 'D': return LeaveAccount(form, site);
    case 'F': return SetForwarding(form);
    case 'L': return ListOperation(form, site);
    default: return "";
    }
}

int UserCgiRun(int argc, char** argv, const CgiEnvironment& env, std::string& out)
{
    if (argc == 2 && strcasecmp(argv[1], "-version") == 0) {
        out += std::string(kUserCgiVersion) + "\n";
        return 0;
    }
    CgiForm form;
    ClearForm(form);
    if (!ReadCgiRequest(form, out, env)) {
        return 0;
    }
    const char* pathInfo = env.get ? env.get("PATH_INFO") : std::getenv("PATH_INFO");
    CgiSite site = OpenCgiSite(pathInfo);
    if (!site.Open()) {
        std::string page = FirstPage(form);
        if (!page.empty()) {
            out += "file not found. (" + page + ")<BR>\n";
        }
        return 0;
    }
    std::string page = RunCgiOperation(form, site, out);
    if (!page.empty()) {
        SendTemplate(out, form, site, page.c_str());
    }
    return 0;
}

int UserCgiMain(int argc, char** argv)
{
    std::string out;
    int rc = UserCgiRun(argc, argv, CgiEnvironment{}, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return rc;
}
