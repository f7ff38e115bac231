// The CGI logs of a site: useradd.log, userdel.log and userpsw.log.
#include <fcntl.h>
#include <unistd.h>

#include "cgi/accountops.h"
#include "common/dates/rfc822date.h"

void WriteUserLog(const CgiSite& site, const char* action, const std::string& id)
{
    if (!site.Open()) {
        return;
    }
    std::string name = std::string("user") + action + ".log";
    int fd = openat(site.fd, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0640);
    if (fd < 0) {
        return;
    }
    SYSTEMTIME shown;
    char date[kRfc822DateSize];
    FormatRfc822Date(&shown, date);
    // One write a line: lines of requests running side by side stay whole.
    std::string line = std::string("[") + date + "], " + id + "\n";
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}
