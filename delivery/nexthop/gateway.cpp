// ReadGatewayTable: the first line of gateway.dat whose domain field is the
// recipient's domain (without case) or exactly "*" names the next hop.
// Lines are read as the table's writers expect: at most 255 characters at
// a time, comments start with LF, a blank or an apostrophe, fields are
// split at commas and never trimmed.
#include "delivery/nexthop/gateway.h"

#include "delivery/spool/settings.h"
#include "platform/base/root.h"

#include <fcntl.h>
#include <strings.h>

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

} // namespace

bool MatchGatewayLine(const std::string& raw, const std::string& domain, std::string* host, int* port,
                      int* sslMark)
{
    *port = static_cast<int>(AgentSettings().PortNo);
    *sslMark = 0;
    std::string line;
    for (char c : raw) {
        if (c == '\n') {
            break;
        }
        if (c != '\r') {
            line += c;
        }
    }
    std::size_t first = line.find(',');
    std::string field = line.substr(0, first);
    if (field != "*" && strcasecmp(field.c_str(), domain.c_str()) != 0) {
        return false;
    }
    host->clear();
    if (first == std::string::npos) {
        return true;
    }
    std::size_t second = line.find(',', first + 1);
    *host = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second == std::string::npos) {
        return true;
    }
    std::string rest = line.substr(second + 1);
    int value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > 65535) {
            value = 65535 + 1;   // no port; keeps the sum from overflowing
        }
    }
    *port = value;
    *sslMark = rest.find('*') != std::string::npos ? 1 : 0;
    return true;
}

int ReadGatewayTable(const std::string& domain, std::string* host, int* port, int* sslMark)
{
    host->clear();
    *port = static_cast<int>(AgentSettings().PortNo);
    *sslMark = 0;
    const std::string path = ZovPath("etc/zov/gateway.dat");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::unique_ptr<FILE, FileCloser> file(fdopen(fd, "r"));
    if (!file) {
        close(fd);
        return 0;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file.get())) {
        if (buffer[0] == '\n' || buffer[0] == ' ' || buffer[0] == '\'') {
            continue;
        }
        std::string lineHost;
        int linePort = 0;
        int lineMark = 0;
        if (MatchGatewayLine(buffer, domain, &lineHost, &linePort, &lineMark)) {
            *host = lineHost;
            *port = linePort;
            *sslMark = lineMark;
            return 1;
        }
    }
    *port = static_cast<int>(AgentSettings().PortNo);
    return 0;
}
