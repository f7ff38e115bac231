// Sending messages: RETR bytes as stored (decoded when scrambled) with the
// end line supplied where a file lacks it, TOP as real lines up to the
// message's end line, the files left unchanged, chunk borders of large
// files, and a failed send.
#include <vector>

#include "access/maildrop/tests/fixture.h"
#include "access/maildrop/transfer.h"
#include "platform/base/handle.h"

namespace {

struct Capture {
    std::string data;
    size_t failAfter = SIZE_MAX; // bytes accepted before sends fail
    int calls = 0;
};

int CaptureSend(void* peer, const char* data, size_t size)
{
    auto* c = static_cast<Capture*>(peer);
    ++c->calls;
    if (c->data.size() + size > c->failAfter) {
        return 10054;
    }
    c->data.append(data, size);
    return 0;
}

class MaildropTransfer : public MaildropTest {
protected:
    void SetUp() override
    {
        MaildropTest::SetUp();
        dir_ = AddMailUser("ann", "pw");
    }
    // RETR (lines == -2) or TOP of a maildrop holding only `content`.
    std::string Send(const std::string& content, int64_t lines, int* result = nullptr, Capture* capture = nullptr)
    {
        WriteFile(dir_ + "m.MSG", content);
        MAIL_DIRECTORY* d = ReadMailDirectory(nullptr, "ann", "", nullptr);
        EXPECT_EQ(d->nMessages, 1u);
        HANDLE file = lines == -2 ? OpenMailMessage(nullptr, 0, d)
                                  : OpenMailHeader(nullptr, 0, lines < 0 ? kAllLines : uint64_t(lines), d);
        EXPECT_NE(file, nullptr);
        Capture own;
        Capture* c = capture ? capture : &own;
        int r = TransFile(nullptr, &file, "+OK\r\n", CaptureSend, c);
        EXPECT_EQ(file, nullptr);
        if (result) {
            *result = r;
        }
        FreeMailDirectory(nullptr, d);
        EXPECT_EQ(ReadFile(dir_ + "m.MSG"), content) << "the file must stay unchanged";
        return c->data.substr(c->data.size() >= 5 ? 5 : 0);
    }
    std::string dir_;
};

constexpr int64_t kRetr = -2;

TEST_F(MaildropTransfer, RetrSendsFileAndSuppliesMissingEndLine)
{
    struct Case {
        std::string file;
        std::string wire;
    } cases[] = {
        {"a: b\r\n\r\nbody\r\n.\r\n", "a: b\r\n\r\nbody\r\n.\r\n"},
        {"a: b\r\n\r\n..dot\r\n.\r\n", "a: b\r\n\r\n..dot\r\n.\r\n"}, // stuffing kept
        {"a: b\r\n\r\nlast\r\n", "a: b\r\n\r\nlast\r\n\r\n.\r\n"},
        {"a: b\r\n\r\nunterminated", "a: b\r\n\r\nunterminated\r\n.\r\n"},
        {"", "\r\n.\r\n"},
        {".\r\n", ".\r\n"},
        {"X.\r\n", "X.\r\n\r\n.\r\n"},
        {"8bit \xe4\xf6\xfc\x80\xff\r\n.\r\n", "8bit \xe4\xf6\xfc\x80\xff\r\n.\r\n"},
        {Scramble("s: 1\r\n\r\nhidden\r\n.\r\n", 0x42), "s: 1\r\n\r\nhidden\r\n.\r\n"},
        {Scramble("no end", 26), "no end\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(c.file, kRetr), c.wire) << "[" << c.file << "]";
    }
}

TEST_F(MaildropTransfer, TopSendsRealLines)
{
    const std::string msg = "From: a\r\nSubject: s\r\n\r\nb1\r\n..b2\r\nb3\r\n.\r\n";
    std::string longHeader = "X-Long: " + std::string(3000, 'h');
    struct Case {
        std::string file;
        int64_t lines;
        std::string wire;
    } cases[] = {
        {msg, 0, "From: a\r\nSubject: s\r\n\r\n.\r\n"},
        {msg, 2, "From: a\r\nSubject: s\r\n\r\nb1\r\n..b2\r\n.\r\n"},
        {msg, 99, msg},
        {msg, -1, msg},
        // A header line of any length is one line.
        {longHeader + "\r\n\r\nbody\r\n.\r\n", 0, longHeader + "\r\n\r\n.\r\n"},
        // No empty line: the headers run to the end line.
        {"A: 1\r\nB: 2\r\n.\r\n", 5, "A: 1\r\nB: 2\r\n.\r\n"},
        // Bare LF line ends go out as CR LF; a last line without end too.
        {"A: 1\n\nb1\nb2", 1, "A: 1\r\n\r\nb1\r\n.\r\n"},
        {"A: 1\n\nb1\nb2", -1, "A: 1\r\n\r\nb1\r\nb2\r\n.\r\n"},
        {"", 3, ".\r\n"},
        {Scramble(msg, 0x77), 1, "From: a\r\nSubject: s\r\n\r\nb1\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(c.file, c.lines), c.wire) << "[" << c.file.substr(0, 40) << "] " << c.lines;
    }
}

TEST_F(MaildropTransfer, LargeFilesAcrossChunkBorders)
{
    // Lines of odd lengths so that chunk borders fall everywhere, and one
    // line longer than a chunk.
    std::string body;
    for (int i = 0; body.size() < 300000; ++i) {
        body += std::string(static_cast<size_t>(i % 97 + 1), static_cast<char>('a' + i % 26)) + "\r\n";
    }
    std::string huge(200001, 'L');
    std::string msg = "H: v\r\n\r\n" + huge + "\r\n" + body + ".\r\n";
    EXPECT_EQ(Send(msg, kRetr), msg);
    EXPECT_EQ(Send(Scramble(msg, 0x21), kRetr), msg);
    // An odd number of hex digits: the last one pairs with a 0 low nibble.
    EXPECT_EQ(Send(Scramble(msg, 0x21) + "3", kRetr), msg + std::string(1, char(0x30 ^ 0x21)) + "\r\n.\r\n");
    EXPECT_EQ(Send(msg, -1), msg);
    EXPECT_EQ(Send(Scramble(msg, 0x21), 1), "H: v\r\n\r\n" + huge + "\r\n.\r\n");
}

TEST_F(MaildropTransfer, FailedSendStopsAndReports)
{
    std::string msg = std::string(200000, 'x') + "\r\n.\r\n";
    for (size_t failAfter : {size_t(0), size_t(3), size_t(70000)}) {
        Capture c;
        c.failAfter = failAfter;
        int result = 1;
        Send(msg, kRetr, &result, &c);
        EXPECT_EQ(result, 0) << failAfter;
        EXPECT_LE(c.data.size(), failAfter);
        int callsAtFailure = c.calls;
        EXPECT_LE(callsAtFailure, 4) << "no sends after the failure";
    }
    Capture ok;
    int result = 0;
    Send(msg, kRetr, &result, &ok);
    EXPECT_EQ(result, 1);
}

TEST_F(MaildropTransfer, OpenFailsForVanishedOrReplacedFiles)
{
    WriteFile(dir_ + "m.MSG", "x\r\n.\r\n");
    MAIL_DIRECTORY* d = ReadMailDirectory(nullptr, "ann", "", nullptr);
    ASSERT_EQ(d->nMessages, 1u);
    std::filesystem::remove(dir_ + "m.MSG");
    EXPECT_EQ(OpenMailMessage(nullptr, 0, d), nullptr); // after its three tries
    WriteFile(Root() + "/secret", "secret");
    std::filesystem::create_symlink(Root() + "/secret", dir_ + "m.MSG");
    EXPECT_EQ(OpenMailHeader(nullptr, 0, 0, d), nullptr);
    EXPECT_EQ(OpenMailMessage(nullptr, 1, d), nullptr);
    EXPECT_EQ(OpenMailMessage(nullptr, -1, d), nullptr);
    FreeMailDirectory(nullptr, d);
}

} // namespace
