// Reading the per-user files of an account back into its account-view row.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/userfiles/userfilepaths.h"
#include "common/userfiles/userfiles.h"
#include "platform/files/files.h"

namespace {

// Builds one account-view row from the files in a mailbox directory. CheckUserFile resets the row,
// finds the directory and lets each reader fill its own fields; a file that can't be read leaves
// the reset values. FirstLine serves the shared-folder and control readers: it cuts to maxChars
// first, then at the first CR or LF.
std::string FirstLine(std::string text, size_t maxChars)
{
    if (text.size() > maxChars) {
        text.resize(maxChars);
    }
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

void ReadShared(const std::string& dir, UserFileState* state)
{
    std::string content;
    if (!ReadUserFile(dir, kSharedFile, &content, kSharedLineChars)) {
        return;
    }
    std::string line = FirstLine(content, kSharedLineChars);
    // The last blank splits folder from flag, so a folder may hold blanks itself: "/a b/c w" gives
    // "/a b/c", writable.
    size_t blank = line.rfind(' ');
    if (blank != std::string::npos) {
        char flag = blank + 1 < line.size() ? line[blank + 1] : '\0';
        state->sharedWritable = (flag == 'w' || flag == 'W') ? 1 : 0;
        line.resize(blank);
    }
    state->sharedFolder = line;
}

// One unsigned decimal number after optional blanks; a value beyond 32
// bits saturates.
void ReadSize(const std::string& dir, UserFileState* state)
{
    std::string content;
    if (!ReadUserFile(dir, "SIZE.CTL", &content, 64)) {
        return;
    }
    size_t i = content.find_first_not_of(" \t\r\n");
    unsigned long long value = 0;
    for (; i != std::string::npos && i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(content[i] - '0');
        // Clamping at each digit also keeps the 64-bit product from wrapping: 99999999999 passes
        // the limit at its tenth digit and stays at 4294967295.
        if (value > 0xFFFFFFFFull) {
            value = 0xFFFFFFFFull;
        }
    }
    state->sizeLimit = static_cast<unsigned>(value);
}

// The first "[autoforward]" or "[autoreply]" line start decides.
void ReadControlMode(const std::string& dir, UserFileState* state)
{
    std::string actual;
    if (!FindUserFileName(dir.c_str(), kControlFile, &actual)) {
        return;
    }
    FILE* f = OpenFileStream((dir + actual).c_str(), "r");
    if (!f) {
        return;
    }
    struct stat st;
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return;
    }
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = ::getline(&buf, &cap, f)) >= 0) {
        // getline returns the whole physical line, so text beyond kControlLineChars is dropped and
        // never taken for the start of a new line.
        std::string line = FirstLine(std::string(buf, static_cast<size_t>(n)), kControlLineChars);
        size_t start = line.find_first_not_of(" \t");
        const char* p = start == std::string::npos ? "" : line.c_str() + start;
        if (strncasecmp(p, "[autoforward]", 13) == 0) {
            state->controlMode = 1;
            break;
        }
        if (strncasecmp(p, "[autoreply]", 11) == 0) {
            state->controlMode = 2;
            break;
        }
    }
    // getline reuses and grows this one buffer, so it is freed once, after the loop.
    std::free(buf);
    std::fclose(f);
}

} // namespace

int CheckUserFile(const char* user, UserFileState* state)
{
    *state = UserFileState{};
    PasswordFileNames names = ReadPasswordFileNames();
    std::string dir = UserMailDir(user);
    if (dir.empty()) {
        return 0;
    }
    state->pop3Off = ReadUserFile(dir, kPop3OffFile) ? 1 : 0;
    state->imap4Off = ReadUserFile(dir, kImap4OffFile) ? 1 : 0;
    ReadShared(dir, state);
    ReadSize(dir, state);
    ReadControlMode(dir, state);
    state->firstPasswordFile = ReadUserFile(dir, names.first) ? 1 : 0;
    state->secondPasswordFile =
        names.same ? state->firstPasswordFile : (ReadUserFile(dir, names.second) ? 1 : 0);
    // Only the password files decide the result; the markers, sizes and modes are in the row
    // alone.
    return state->firstPasswordFile || state->secondPasswordFile ? 1 : 0;
}
