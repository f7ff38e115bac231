// Python's imaplib against zovimap4d on the message commands: every FETCH
// item (each message whole equals its text byte for byte: dot lines, a
// lone ".", NUL, 8-bit bytes, a scrambled file), BODYSTRUCTURE against
// Python's email package, SEARCH, STORE, COPY, APPEND, EXPUNGE, and CLOSE
// after EXAMINE.
#include <utime.h>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;
using namespace std::string_literals;

const std::string kMessagesClient = kSource + "/tests/imap4d/imaplib_messages.py";

struct Stored {
    std::uint32_t uid;
    std::string text;
    bool scrambled;
    std::time_t mtime; // 0: now
};

const std::vector<Stored>& Messages()
{
    static const std::vector<Stored> messages = {
        {1,
         "From: \"Ann Example\" <ann@example.test>\r\nTo: bob@example.test\r\nSubject: first \"quoted\"\r\n"
         "Date: Tue, 14 Nov 2023 12:00:00 +0000\r\nMessage-ID: <1@example.test>\r\n\r\n"
         "line one\r\n.leading dot\r\n.\r\nafter lone dot\r\n",
         false, 1699963200},
        {2, "Subject: nul\r\n\r\nA\0B\xff\r\n"s, false, 0},
        {5, "Subject: scrambled\r\n\r\nsecret needle\r\n", true, 0},
        {9,
         "From: carol@example.test\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
         "preamble\r\n"
         "--outer\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "caf=C3=A9\r\n"
         "--outer\r\nContent-Type: multipart/alternative; boundary=inner\r\n\r\n"
         "--inner\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
         "--inner\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<p>html</p>\r\n"
         "--inner--\r\n"
         "--outer\r\nContent-Type: message/rfc822\r\n\r\n"
         "From: dave@example.test\r\nSubject: inner\r\n\r\ninner body\r\n"
         "--outer\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n\r\n"
         "AAECAwQ=\r\n"
         "--outer--\r\nepilogue\r\n",
         false, 0},
    };
    return messages;
}

class MessagesImaplib : public Imap4ServerTest {};

TEST_F(MessagesImaplib, FetchSearchStoreCopyAppendExpungeClose)
{
    std::string maildrop = AddUser("ann", "ann-secret");
    std::string inbox = maildrop + "INBOX/";
    std::string fixtures = dir_ + "/fixtures/";
    std::filesystem::create_directories(inbox);
    std::filesystem::create_directories(fixtures);
    for (const Stored& m : Messages()) {
        char name[32];
        std::snprintf(name, sizeof name, "%010u-100000.MSG", m.uid);
        WriteFile(inbox + name, m.scrambled ? scrambled::Scramble(m.text, 0x2b) : m.text);
        if (m.mtime != 0) {
            struct utimbuf times {m.mtime, m.mtime};
            utime((inbox + name).c_str(), &times);
        }
        WriteFile(fixtures + std::to_string(m.uid) + ".eml", m.text);
    }
    StartServer();
    Result r = RunClient({kPython, kMessagesClient, "messages", "127.0.0.1", std::to_string(port_), "ann",
                          "ann-secret", fixtures});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << Console();

    // INBOX kept 1 (seen by BODY[TEXT]) and 9; no plain copy of the
    // scrambled message was ever left beside it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(inbox)) {
        if (e.path().filename().string().size() == 21) {
            names.push_back(e.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"0000000001-000010.MSG", "0000000009-100000.MSG"}));
    // Archive: the appended message alone, its date and flags kept.
    std::string appended = maildrop + "Archive/0000000003-101010.MSG";
    EXPECT_EQ(ReadFile(appended), "Subject: appended\r\n\r\nline\r\n.\r\n\0end"s);
}

} // namespace
