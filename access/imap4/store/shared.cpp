// The per-user "$Shared" file: the shared root (first word) and the write
// right (a second word "w").
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access/imap4/store/store.h"
#include "access/maildrop/logon.h"
#include "platform/base/asciicase.h"
#include "platform/files/files.h"

namespace {
constexpr std::size_t kSharedFileMax = 4096;

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The words of `text`, at most `max` of them.
std::vector<std::string> Words(std::string_view text, std::size_t max)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size() && words.size() < max) {
        while (i < text.size() && IsSeparator(text[i])) {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && !IsSeparator(text[i])) {
            ++i;
        }
        if (i > start) {
            words.emplace_back(text.substr(start, i - start));
        }
    }
    return words;
}
} // namespace

void ReadSharedFile(IMAP4_SESSION* session)
{
    std::string path;
    if (!FindUserFile(session->szBaseDir.c_str(), "$Shared", &path)) {
        return;
    }
    int fd = OpenFileNoFollow(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return;
    }
    struct stat st;
    std::string text(kSharedFileMax, '\0');
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        n = ::read(fd, text.data(), text.size());
    }
    ::close(fd);
    if (n < 0) {
        return; // unreadable: the service's values stay
    }
    text.resize(static_cast<std::size_t>(n));
    std::vector<std::string> words = Words(text, 2);
    session->szSharedRoot.clear();
    session->bSharedWrite = false;
    // Only an absolute directory of a sane length is a root.
    if (!words.empty() && words[0].size() <= kMaxFolderNameBytes && words[0].front() == '/') {
        session->szSharedRoot = words[0];
        if (session->szSharedRoot.back() != '/') {
            session->szSharedRoot += '/';
        }
    }
    session->bSharedWrite = words.size() > 1 && EqualsNoCase(words[1], "w");
}
