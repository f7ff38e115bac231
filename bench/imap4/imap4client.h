// The benchmarks' IMAP4 client: one blocking connection on loopback that
// logs in, sends tagged commands and reads each reply up to its tagged
// line, counting untagged responses with their literals inside.
#pragma once
#include "bench/support/benchsetup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Imap4Reply {
    bool answered = false;  // the tagged line arrived
    std::string status;     // "OK", "NO" or "BAD" (empty when not answered)
    std::string tagged;     // the tagged line without its tag and CR LF
    size_t untagged = 0;    // untagged responses ("* ..."), literals inside
    std::uint64_t bytes = 0; // octets read for the reply
    std::string error;      // a connection failure
};

class Imap4Client {
public:
    Imap4Client() = default;
    ~Imap4Client();
    Imap4Client(const Imap4Client&) = delete;
    Imap4Client& operator=(const Imap4Client&) = delete;

    // Connects to 127.0.0.1:`port` and reads the greeting ("* OK").
    bool Connect(int port, std::string* error);
    // LOGIN with both arguments as quoted strings; true on OK.
    bool Login(const SessionLogin& login, std::string* error);
    // LOGOUT, then up to the server's close; true on OK.
    bool Logout();
    // Sends "<tag> `command`" and reads up to the tagged line. With
    // `responses` each untagged response is kept whole (CR LF and literal
    // octets included).
    Imap4Reply Command(const std::string& command, std::vector<std::string>* responses = nullptr);

private:
    bool Fill();
    // The next line (with its CR LF) from the buffer, reading as needed.
    bool Line(std::string* line);
    // Appends `n` octets to `out` (when given), reading as needed.
    bool Octets(size_t n, std::string* out);

    int fd_ = -1;
    unsigned next_ = 0;
    std::string buffer_;
    size_t start_ = 0;
};

// The octet count of a literal announced at the end of `line` ("{n}\r\n"),
// or -1 when the line ends with none.
long LiteralAtEnd(const std::string& line);
