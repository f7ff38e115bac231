// Streaming the message: what reaches the server for each form of message
// file, and the failures that must not look like a sent message.
#include "delivery/smtp/smtpclient.h"
#include "smtptest.h"

#include <thread>

namespace {

// Writes a message file, streams it with SendData over a loopback connection and hands back the
// bytes that came out at the other end.
class SmtpData : public SmtpTest {
protected:
    // Sends `file` and returns what the server received.
    std::string Sent(const std::string& file, int* result)
    {
        const std::string path = queue_ + "M.MSG";
        Write(path, file);
        TcpPair pair;
        std::string received;
        // Drains the server end while SendData writes; a message larger than the socket buffers
        // would otherwise block the sender. SHUT_WR then ends ReadAll at once instead of after its
        // 5 s of silence, and only after the join may `received` be read.
        std::thread reader([&] { received = pair.ReadAll(); });
        *result = SendData("tag", pair.client, path.c_str(), {});
        ::shutdown(pair.client, SHUT_WR);
        reader.join();
        return received;
    }
};

TEST_F(SmtpData, WhatTheServerReceives)
{
    const std::string line600(600, 'a');
    // With 251 characters the CR is byte 252 and the LF byte 253; 250 characters and CRLF make the
    // dot byte 253. A piece ending after 252 bytes thus splits the line end in one row and parts
    // the dot from its line in the other.
    const std::string line251(251, 'b');
    struct Row {
        const char* what;
        std::string file;
        std::string sent;
    };
    const Row rows[] = {
        {"own end line", "a\r\nb\r\n.\r\n", "a\r\nb\r\n.\r\n"},
        {"no end line", "a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"last line without its end", "a\r\nb", "a\r\nb\r\n.\r\n"},
        {"empty file", "", ".\r\n"},
        {"LF line ends", "a\nb\n.\n", "a\r\nb\r\n.\r\n"},
        {"nothing after the end line", "a\r\n.\r\nQUIT\r\nRSET\r\n", "a\r\n.\r\n"},
        {"stuffed dots stay", "..x\r\n.\r\n", "..x\r\n.\r\n"},
        {"a dot line without its end", "a\r\n.", "a\r\n.\r\n"},
        {"a bare CR inside a line", "a\rb c\r\n.\r\n", "a\rb c\r\n.\r\n"},
        {"a CR at the end of the file", "a\r", "a\r\n.\r\n"},
        {"a 600-character line", line600 + "\r\n.\r\n", line600 + "\r\n.\r\n"},
        {"CR and LF in two pieces", line251 + "\r\nnext\r\n.\r\n", line251 + "\r\nnext\r\n.\r\n"},
        {"a dot line across pieces", std::string(250, 'c') + "\r\n.\r\nX\r\n", std::string(250, 'c') + "\r\n.\r\n"},
    };
    for (const Row& r : rows) {
        int result = 0;
        EXPECT_EQ(Sent(r.file, &result), r.sent) << r.what;
        EXPECT_EQ(result, 1) << r.what;
    }
}

TEST_F(SmtpData, LargeFileArrivesWhole)
{
    std::string file;
    // Line lengths vary with i % 300, so line ends fall at shifting offsets through about 796 KB.
    for (int i = 0; i < 5000; ++i) {
        file += "line " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 300), 'z') + "\r\n";
    }
    int result = 0;
    EXPECT_EQ(Sent(file + ".\r\n", &result), file + ".\r\n");
    EXPECT_EQ(result, 1);
}

TEST_F(SmtpData, MissingFileSendsNothing)
{
    TcpPair pair;
    std::string received;
    std::thread reader([&] { received = pair.ReadAll(); });
    // Unlike an empty file, which sends the end line and gives 1, a missing one must not send even
    // the dot.
    EXPECT_EQ(SendData("tag", pair.client, (queue_ + "none.MSG").c_str(), {}), 0);
    ::shutdown(pair.client, SHUT_WR);
    reader.join();
    EXPECT_EQ(received, "");
}

TEST_F(SmtpData, ClosedPeerFails)
{
    const std::string path = queue_ + "M.MSG";
    std::string file;
    // 100000 lines of 29 bytes make 2.9 MB: the first sends to a closed peer can still succeed
    // locally, so the file must outlast them for the error to show.
    for (int i = 0; i < 100000; ++i) {
        file += "some text of a long message\r\n";
    }
    Write(path, file);
    TcpPair pair;
    pair.CloseServer();
    EXPECT_EQ(SendData("tag", pair.client, path.c_str(), {}), 0);
}

} // namespace
