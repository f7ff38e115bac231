// The list message: the replaced header lines go with their folded
// lines, the list headers come just before the empty line (or end a
// message that has none), the body is untouched, whatever the line length.
#include "delivery/lists/listmessage.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

std::string Copy(const std::string& message, bool extend)
{
    int in = ::memfd_create("in", 0);
    int out = ::memfd_create("out", 0);
    EXPECT_EQ(::write(in, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    ::lseek(in, 0, SEEK_SET);
    ListHeaderValues values{"team", "a.example", "B1@a.example", extend};
    EXPECT_TRUE(WriteListMessage(in, out, values));
    std::string text(static_cast<std::size_t>(::lseek(out, 0, SEEK_END)), '\0');
    ::pread(out, text.data(), text.size(), 0);
    ::close(in);
    ::close(out);
    return text;
}

const std::string kHeaders = "Sender: team-request@a.example\r\n"
                             "Resent-Message-Id: <B1@a.example>\r\n"
                             "Resent-From: team@a.example\r\n"
                             "X-Unsub: To leave, send text 'LEAVE' to <team-request@a.example>\r\n";

} // namespace

TEST(ListMessage, HeaderCases)
{
    const std::string longValue(70000, 'v');
    struct Case {
        const char* what;
        std::string message;
        bool extend;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "From: a\r\nSubject: s\r\n\r\nbody\r\n", true, "From: a\r\nSubject: s\r\n" + kHeaders + "\r\nbody\r\n"},
        {"old folded Sender gone", "sender: x\r\n\tfolded\r\n more\r\nSubject: s\r\n\r\nb\r\n", true,
         "Subject: s\r\n" + kHeaders + "\r\nb\r\n"},
        {"all four go, ExtendHeader 0", "RESENT-FROM: r\r\nX-unsub: u\r\nResent-Message-ID: <i>\r\nTo: t\r\n\r\nb\r\n",
         false, "To: t\r\n\r\nb\r\n"},
        {"a folded kept line stays", "Subject: s\r\n\tmore\r\nSender: x\r\n\r\nb\r\n", false,
         "Subject: s\r\n\tmore\r\n\r\nb\r\n"},
        {"names inside other headers stay", "X-Sender: x\r\nComment: Sender: y\r\n\r\nb\r\n", false,
         "X-Sender: x\r\nComment: Sender: y\r\n\r\nb\r\n"},
        {"body lines look like headers", "To: t\r\n\r\nSender: body\r\n\r\nX-Unsub: b\r\n", false,
         "To: t\r\n\r\nSender: body\r\n\r\nX-Unsub: b\r\n"},
        {"LF line ends", "To: t\n\nb\n", true, "To: t\n" + kHeaders + "\nb\n"},
        {"no empty line", "To: t\r\nSubject: s", true, "To: t\r\nSubject: s\r\n" + kHeaders + "\r\n"},
        {"no empty line, dropped last", "To: t\r\nSender: s", true, "To: t\r\n" + kHeaders + "\r\n"},
        {"long kept and dropped lines", "Sender: " + longValue + "\r\nSubject: " + longValue + "\r\n\r\nb", false,
         "Subject: " + longValue + "\r\n\r\nb"},
        {"empty message", "", false, "\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Copy(c.message, c.extend), c.expected) << c.what;
    }
}

TEST(ListMessage, LargeBodyCopiedUnchanged)
{
    std::string body;
    for (int i = 0; body.size() < 300000; ++i) {
        body += "Sender: line " + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(Copy("To: t\r\n\r\n" + body, false), "To: t\r\n\r\n" + body);
}
