// The site a request names: PATH_INFO "/<name>/" picks a directory right
// below the template root etc/zov/cgi/, which holds its page templates and
// its logs.
#pragma once
#include <string>

struct CgiSite {
    std::string name; // the PATH_INFO directory name
    std::string dir;  // its path, ending in "/"
    int fd = -1;      // the directory, opened without following a symlink

    CgiSite() = default;
    CgiSite(const CgiSite&) = delete;
    CgiSite& operator=(const CgiSite&) = delete;
    CgiSite(CgiSite&& other) noexcept;
    CgiSite& operator=(CgiSite&& other) noexcept;
    ~CgiSite();
    bool Open() const { return fd >= 0; }
};

// ZovPath("etc/zov/cgi/").
std::string CgiTemplateRoot();
// Whether PATH_INFO has the form "/" + 1 to 32 of [A-Za-z0-9_-] + "/".
bool SitePathValid(const char* pathInfo);
// Opens the site of PATH_INFO (openat below the root, O_NOFOLLOW,
// O_DIRECTORY); a site that is not Open() when the rule fails or the
// directory cannot be opened.
CgiSite OpenCgiSite(const char* pathInfo);
