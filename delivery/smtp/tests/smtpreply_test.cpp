// Reading SMTP replies: where a reply ends and what stays for the next,
// the class each step takes, replies split across writes, overflow with
// the next reply still in step, failures and stop.
#include "delivery/smtp/smtpclient.h"
#include "delivery/smtp/smtpinternal.h"
#include "smtptest.h"

#include <chrono>
#include <thread>

namespace {

// Feeds ReadSmtpReply raw bytes from the server end of a TcpPair and checks both the result and
// the text it leaves.
class SmtpReply : public SmtpTest {};

TEST_F(SmtpReply, WhereARepliesEnds)
{
    struct Row {
        const char* sent;
        int result;
        const char* text;
    };
    // A line whose code is followed by "-" continues the reply; any other ends it, even a bare
    // "250" or one with only LF. The result is 1 for the 2xx and 3xx codes here and 0 for 199 and
    // 400 on either side, with the text kept in both cases.
    const Row rows[] = {
        {"250 ok\r\n", 1, "250 ok\r\n"},
        {"250\r\n", 1, "250\r\n"},
        {"250\n", 1, "250\n"},
        {"354 go\r\n", 1, "354 go\r\n"},
        {"250-one\r\n250-two\r\n250 three\r\n", 1, "250-one\r\n250-two\r\n250 three\r\n"},
        {"250-one\r\n250\r\n", 1, "250-one\r\n250\r\n"},
        {"199 low\r\n", 0, "199 low\r\n"},
        {"400 no\r\n", 0, "400 no\r\n"},
        {"550-no\r\n550 really\r\n", 0, "550-no\r\n550 really\r\n"},
    };
    for (const Row& r : rows) {
        TcpPair pair;
        // The connection stays open after the write, so the reader must find the end in the text
        // itself and cannot rely on a close.
        pair.Write(r.sent);
        std::string text;
        EXPECT_EQ(ReadSmtpReply(pair.client, &text, {}), r.result) << r.sent;
        EXPECT_EQ(text, r.text) << r.sent;
    }
}

TEST_F(SmtpReply, BytesAfterTheFinalLineStayForTheNextReply)
{
    TcpPair pair;
    // Three replies in one write, the last one cut in the middle.
    pair.Write("250 ok\r\n354-go\r\n354 ahead\r\n221 by");
    std::string text;
    EXPECT_EQ(ReadSmtpReply(pair.client, &text, {}), 1);
    EXPECT_EQ(text, "250 ok\r\n");
    EXPECT_EQ(ReadSmtpReply(pair.client, &text, {}), 1);
    EXPECT_EQ(text, "354-go\r\n354 ahead\r\n");
    pair.Write("e\r\n");
    EXPECT_EQ(ReadSmtpReply(pair.client, &text, {}), 1);
    EXPECT_EQ(text, "221 bye\r\n");
}

TEST_F(SmtpReply, EachStepTakesOnlyItsOwnClass)
{
    struct Row {
        int code;
        Reply completion; // greeting, EHLO/HELO, MAIL, RCPT, end of data, QUIT
        Reply startData;  // DATA
        Reply challenge;  // inside AUTH
    };
    const Row rows[] = {
        {220, Reply::Positive, Reply::Unexpected, Reply::Unexpected},
        {250, Reply::Positive, Reply::Unexpected, Reply::Unexpected},
        {354, Reply::Unexpected, Reply::Positive, Reply::Unexpected},
        {334, Reply::Unexpected, Reply::Unexpected, Reply::Positive},
        {399, Reply::Unexpected, Reply::Unexpected, Reply::Unexpected},
        {199, Reply::Unexpected, Reply::Unexpected, Reply::Unexpected},
        {600, Reply::Unexpected, Reply::Unexpected, Reply::Unexpected},
        {0, Reply::Unexpected, Reply::Unexpected, Reply::Unexpected},
        {421, Reply::Negative, Reply::Negative, Reply::Negative},
        {554, Reply::Negative, Reply::Negative, Reply::Negative},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(JudgeReply(r.code, Awaited::Completion), r.completion) << r.code;
        EXPECT_EQ(JudgeReply(r.code, Awaited::StartData), r.startData) << r.code;
        EXPECT_EQ(JudgeReply(r.code, Awaited::AuthChallenge), r.challenge) << r.code;
    }
    // An out-of-sequence reply defers: its text is a 451 quoting it.
    TcpPair pair;
    pair.Write("354 go ahead\r\n");
    SmtpChannel channel(pair.client);
    std::string text;
    EXPECT_EQ(ReadReply(channel, &text, {}, Awaited::Completion), Reply::Unexpected);
    EXPECT_EQ(text, "451 Requested action aborted: reply out of sequence.(354 go ahead)\n");
}

TEST_F(SmtpReply, LinesSplitAcrossWritesMakeOneReply)
{
    TcpPair pair;
    std::thread writer([&] {
        // The cuts fall inside a code ("25" and "0-SIZE") and between CR and LF; the pauses let
        // the pieces arrive in separate receives.
        pair.Write("250-mx.test hello\r\n25");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pair.Write("0-SIZE 100\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pair.Write("\n250 8BITMIME\r\n");
    });
    std::string text;
    EXPECT_EQ(ReadSmtpReply(pair.client, &text, {}), 1);
    writer.join();
    EXPECT_EQ(text, "250-mx.test hello\r\n250-SIZE 100\r\n250 8BITMIME\r\n");
}

TEST_F(SmtpReply, OverflowDropsTheRestOfThatReplyOnly)
{
    TcpPair pair;
    std::string big;
    // 40 lines of 66 bytes make 2640 bytes, too many for one reply. The reader must still consume
    // them up to "250 end", or the second call would return leftovers in place of "221 next".
    for (int i = 0; i < 40; ++i) {
        big += "250-" + std::string(60, 'x') + "\r\n";
    }
    pair.Write(big + "250 end\r\n" + "221 next\r\n");
    std::string text;
    EXPECT_EQ(ReadSmtpReply(pair.client, &text, {}), 0);
    EXPECT_EQ(text, "451 Requested action aborted: overflow of token.");
    EXPECT_EQ(ReadSmtpReply(pair.client, &text, {}), 1);
    EXPECT_EQ(text, "221 next\r\n");
}

TEST_F(SmtpReply, ClosedConnectionAndTimeOut)
{
    {
        TcpPair pair;
        pair.Write("250-half\r\n");
        pair.CloseServer();
        std::string text;
        EXPECT_EQ(ReadSmtpReply(pair.client, &text, {}), 0);
        // The half reply is dropped for the client's own text; 0/0 because an orderly close sets
        // no error.
        EXPECT_EQ(text, "451 Requested action aborted: error in processing.(code=0/0)\n");
    }
    {
        AgentSettings().RecvDataTimeout = 1;
        TcpPair pair;
        // A reply that never ends is bounded as a whole, however it trickles.
        std::thread writer([&] {
            // Pauses of 0.4 s never reach the 1 s limit, so a limit on each receive would fire
            // only about 1 s after the last write at 2.8 s, past the 3 s allowed below.
            for (int i = 0; i < 8; ++i) {
                pair.Write("250-more\r\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }
        });
        std::string text;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ReadSmtpReply(pair.client, &text, {}), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        // The writer goes on after the reader has given up, and it must finish before `pair` is
        // destroyed.
        writer.join();
        // 110 is ETIMEDOUT on Linux; the number after the slash is left open.
        EXPECT_EQ(text.rfind("451 Requested action aborted: error in processing.(code=110/", 0), 0u) << text;
    }
}

TEST_F(SmtpReply, StopEndsAWaitingReceive)
{
    TcpPair pair;
    std::stop_source source;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        source.request_stop();
    });
    std::string text;
    // The fixture's receive limit is 20 s, so the stop at 300 ms comes first, and the text tells
    // it from a time-out.
    EXPECT_EQ(ReadSmtpReply(pair.client, &text, source.get_token()), 0);
    stopper.join();
    EXPECT_EQ(text, "451 Requested action aborted: stoped in processing.");
}

} // namespace
