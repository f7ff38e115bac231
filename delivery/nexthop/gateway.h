// The administrator's gateway table etc/zov/gateway.dat: one next hop per
// recipient domain, read afresh on every call so that edits act at once.
#pragma once
#include <string>

// 1 when a line matches `domain` ("*" matches every domain): *host, *port
// and *sslMark come from it (1 when a "*" follows the second comma: the
// SMTP client speaks implicit TLS to that host and verifies its name).
// Else 0 with *host empty, *port PortNo and *sslMark 0. A missing file is
// no error.
int ReadGatewayTable(const std::string& domain, std::string* host, int* port, int* sslMark);

// The same for one table line (without its LF and CR): true when it
// matches; the parse rules of the table (tests).
bool MatchGatewayLine(const std::string& line, const std::string& domain, std::string* host, int* port,
                      int* sslMark);
