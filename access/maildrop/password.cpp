// The per-user password file of APOP and CRAM-MD5, and the plain copy of a
// scrambled message that the IMAP4 server fetches from.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "access/maildrop/logon.h"
#include "access/maildrop/settings.h"
#include "common/scramble/scramble.h"
#include "platform/files/files.h"

namespace {

// The first line of the file, at most kPasswordLineMax bytes, as bytes (a
// key byte of 26 is no end of file here).
bool ReadFirstLine(const std::string& path, std::string* line)
{
    int fd = OpenFileNoFollow(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    char buf[kPasswordLineMax];
    size_t got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the buffer is full,
    // the file ends or an error occurs.
    while (got < sizeof buf) {
        ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    size_t end = 0;
    // CR, LF, NUL or the end of the data ends the line, so "abc" followed by CR LF gives 3 bytes.
    // A line that fills the buffer without a terminator is taken as it is.
    while (end < got && buf[end] != '\r' && buf[end] != '\n' && buf[end] != '\0') {
        ++end;
    }
    line->assign(buf, end);
    return true;
}

int ReadPassword(const char* mailDirectory, char* out, bool imapTrace)
{
    if (out) {
        out[0] = '\0';
    }
    std::string path;
    if (imapTrace) {
        std::printf("Authentication file name = %s%s\n", mailDirectory ? mailDirectory : "",
                    g_maildropSettings.passwordFile);
    }
    std::string line;
    if (!FindUserFile(mailDirectory, g_maildropSettings.passwordFile, &path) || !ReadFirstLine(path, &line)) {
        return 0;
    }
    std::string plain = DecodeScrambledText(line);
    if (out) {
        size_t n = plain.size() < kPasswordBufferSize - 1 ? plain.size() : kPasswordBufferSize - 1;
        std::memcpy(out, plain.data(), n);
        out[n] = '\0';
    }
    if (imapTrace) {
        std::printf(" -> found Authentication file name (mailbox)\n");
    }
    return 1;
}

} // namespace

int ReadPasswordFile(const char* mailDirectory, char* out) { return ReadPassword(mailDirectory, out, false); }

int ReadPasswordFileImap(const char* mailDirectory, char* out, const char*)
{
    return ReadPassword(mailDirectory, out, true);
}

int DecodeMessageFile(const char* messagePath, const char* plainPath)
{
    int in = OpenFileNoFollow(messagePath, O_RDONLY);
    if (in < 0) {
        return 0;
    }
    unsigned char head[2] = {0, 0};
    // The first byte is the mark and the second is the key for the decoder. A plain file leaves
    // here before plainPath is opened, so an older copy there isn't truncated.
    if (::read(in, head, 2) < 1 || head[0] != 0xFF) {
        ::close(in);
        return 0;
    }
    int out = OpenFileNoFollow(plainPath, O_WRONLY | O_CREAT | O_TRUNC, kMailboxFileMode);
    if (out < 0) {
        ::close(in);
        return 0;
    }
    // 1022 hex characters a chunk: even, so no pair is split.
    constexpr size_t kChunk = 1022;
    char hex[kChunk];
    bool ok = true;
    for (;;) {
        size_t got = 0;
        // Each chunk is filled completely, because a short read of odd length would otherwise
        // split a pair of hex digits between two decoder calls.
        while (got < kChunk) {
            ssize_t n = ::read(in, hex + got, kChunk - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        std::string plain = DecodeScrambledBuffer(std::string_view(hex, got), head[1]);
        size_t done = 0;
        // write may accept only part of the data, so the rest is offered again from `done`.
        while (done < plain.size()) {
            ssize_t n = ::write(out, plain.data() + done, plain.size() - done);
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
        // A chunk that isn't full means the input has ended. For 2046 hex characters the rounds
        // read 1022, 1022 and 2; for exactly 1022, a second round reads 0 and stops.
        if (!ok || got < kChunk) {
            break;
        }
    }
    ::close(in);
    ::close(out);
    return 1;
}
