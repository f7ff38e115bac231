// The user CGI's entry: "-version", or one request read, its operation
// run by the first letter of `mode`, and the page sent.
#pragma once
#include <string>

#include "cgi/form.h"
#include "cgi/request.h"
#include "cgi/sitedir.h"

constexpr const char kUserCgiVersion[] = "ZovUser.exe(CGI) v1.12";

// The page of the operation `form.mode` chooses ("" for the header alone);
// lines of the account functions are appended to `out` before the page.
std::string RunCgiOperation(CgiForm& form, const CgiSite& site, std::string& out);

// Runs one request; everything goes to standard output at once.
int UserCgiMain(int argc, char** argv);
// The same with a given environment and output, for tests.
int UserCgiRun(int argc, char** argv, const CgiEnvironment& env, std::string& out);
