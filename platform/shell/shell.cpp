// Launches of the desktop programs' helpers. A double fork leaves the
// program to init (nothing is waited for, no zombie stays); the exec's
// failure comes back through a close-on-exec pipe, so a missing program is
// an error code and not a silent success. Between fork and exec only
// async-signal-safe calls are made.
#include "platform/shell/shell.h"

#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {
// In the grandchild: a clean signal state (the services block signals and
// ignore SIGPIPE), then the exec; on failure the errno goes to the pipe.
[[noreturn]] void ExecChild(int reportFd, char* const argv[])
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            sigaction(sig, &dfl, nullptr);
        }
    }
    execvp(argv[0], argv);
    int err = errno;
    ssize_t ignored = write(reportFd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

DWORD LaunchError(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    default: return WinErrorFromErrno(err);
    }
}
} // namespace

std::vector<std::string> SplitCommandWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

DWORD LaunchProgram(const std::string& program, const std::vector<std::string>& args)
{
    if (program.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Everything the child needs is built before the fork.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return WinErrorFromErrno(errno);
    }
    pid_t child = fork();
    if (child < 0) {
        int err = errno;
        close(report[0]);
        close(report[1]);
        return WinErrorFromErrno(err);
    }
    if (child == 0) {
        close(report[0]);
        pid_t grandchild = fork();
        if (grandchild < 0) {
            int err = errno;
            ssize_t ignored = write(report[1], &err, sizeof err);
            (void)ignored;
            _exit(1);
        }
        if (grandchild == 0) {
            ExecChild(report[1], argv.data());
        }
        _exit(0);
    }
    close(report[1]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    do {
        n = read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        return LaunchError(err);
    }
    return 0;
}

DWORD OpenTextEditor(const std::string& path)
{
    std::vector<std::string> words;
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(name);
        if (value) {
            words = SplitCommandWords(value);
            if (!words.empty()) {
                break;
            }
        }
    }
    if (words.empty()) {
        words.push_back("xdg-open");
    }
    std::string program = words.front();
    std::vector<std::string> args(words.begin() + 1, words.end());
    args.push_back(path);
    return LaunchProgram(program, args);
}

DWORD OpenFileBrowser(const std::string& dir)
{
    struct stat st;
    if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return ERROR_PATH_NOT_FOUND;
    }
    return LaunchProgram("xdg-open", {dir});
}
