// PutReply over the connection's 8 KB send buffer. Alone in its file, so
// that handler tests may link their own collecting PutReply instead.
#include "access/imap4/connection.h"
#include "access/server/io.h"

int SendImap4Buffer(IMAP4_SESSION* session)
{
    IMAP4_CONNECTION* connection = Imap4Connection(session);
    if (connection->SendBuffer.empty()) {
        return 1;
    }
    CLIENT_CONTEXT* client = session->pClient;
    int sent = SendBytes(client, connection->SendBuffer.data(), connection->SendBuffer.size(), 0);
    if (sent && !connection->SendTrace.empty()) {
        TraceSend(client, connection->SendTrace.data(), connection->SendTrace.size());
    }
    // Emptied whether or not the send succeeded.
    connection->SendBuffer.clear();
    connection->SendTrace.clear();
    return sent;
}

bool PutReply(IMAP4_SESSION* session, const std::string& text, bool flush, bool trace)
{
    IMAP4_CONNECTION* connection = Imap4Connection(session);
    int result = 1;
    if (!connection->SendBuffer.empty() && connection->SendBuffer.size() + text.size() > kImap4SendBufferSize) {
        result = SendImap4Buffer(session);
    }
    connection->SendBuffer += text;
    if (trace) {
        connection->SendTrace += text;
    }
    if (flush || connection->SendBuffer.size() > kImap4SendBufferSize) {
        return SendImap4Buffer(session) != 0;
    }
    return result != 0;
}
