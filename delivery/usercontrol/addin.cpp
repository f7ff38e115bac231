// The add-in module runner: one child process per call, the module loaded
// there from the modules directory by its descriptor, the argument buffer
// sent back through a pipe, the child killed at the time limit.
#include "delivery/usercontrol/usercontrol.h"

#include "delivery/usercontrol/actioncommon.h"
#include "delivery/usercontrol/messageproc.h"

#include "delivery/spool/copyqueuefile.h"
#include "delivery/spool/writeall.h"

#include "platform/base/root.h"
#include "platform/files/files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

using usercontrol::Warn;

// Runs the add-in named in a control file on a private copy of the queued message. RunAddInOnCopy
// makes the copy, lets CallAddInModule run the module on it and, on success, points
// context->messagePath at the copy, so later steps read the edited text. RemoveAddInCopy has to
// follow with the original queue path to delete the copy and switch back. The parent opens and
// checks the module file before it forks; the child gets the open descriptor and answers with a
// ModuleAnswer, whose argument text may change control->charset.
constexpr const char* kModulesDir = "usr/lib/zov/modules";

// What the child sends back: the result, then the whole argument buffer.
struct ModuleAnswer {
    int result;
    // Held inline because the struct crosses the pipe as raw bytes; a pointer into the child's
    // memory would mean nothing to the parent.
    char arguments[MESSAGEPROC_ARGUMENT_SIZE];
};

// Exit codes of the child that are not a crash.
constexpr int kChildCalled = 0;
constexpr int kChildNoLoad = 3;
constexpr int kChildNoSymbol = 4;

struct ModuleText {
    std::string name;
    std::string arguments;
};

// The module name and its arguments: a name in double quotes ends at the
// next quote and its arguments start after the next blank; otherwise the
// name ends at the first blank.
ModuleText SplitModuleText(const std::string& text)
{
    ModuleText out;
    std::string::size_type argStart = std::string::npos;
    // For "my mod.so" a b, with the quotes, the closing quote is at 10, so the name is the 9
    // characters my mod.so, and the blank at 11 puts the arguments at 12. Without a closing quote
    // the rest of the text is the name and there are no arguments.
    if (!text.empty() && text[0] == '"') {
        std::string::size_type close = text.find('"', 1);
        out.name = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos) {
            std::string::size_type blank = text.find(' ', close + 1);
            if (blank != std::string::npos) {
                argStart = blank + 1;
            }
        }
    } else {
        std::string::size_type blank = text.find(' ');
        out.name = text.substr(0, blank);
        if (blank != std::string::npos) {
            argStart = blank + 1;
        }
    }
    if (argStart != std::string::npos) {
        out.arguments = text.substr(argStart);
    }
    // At most 255 bytes are kept, so the 256-byte buffer still ends in NUL after RunChild copies
    // the text in without a length check of its own.
    if (out.arguments.size() > MESSAGEPROC_ARGUMENT_SIZE - 1) {
        out.arguments.resize(MESSAGEPROC_ARGUMENT_SIZE - 1);
    }
    return out;
}

// With no slash and no leading dot the name cannot leave the modules directory: "../x.so" fails on
// its first character, "sub/x.so" on the slash. The unsigned cast keeps bytes from 0x80 up from
// counting as control characters.
bool IsBareModuleName(const std::string& name)
{
    if (name.empty() || name[0] == '.' || name.size() > 255) {
        return false;
    }
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\' || c == '"' || c < ' ' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// A module runs with the agent's rights, so OpenModule refuses a directory or file that group or
// others may change.
bool WritableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The module file opened from the modules directory; -1 (with a warning)
// when the name, the directory or the file may not be used. Code that runs
// as the service must come from where only root or the service's own user
// could have put it: the directory, every level above it and the file.
int OpenModule(const std::string& name)
{
    if (!IsBareModuleName(name)) {
        Warn("module \"" + name + "\" refused: only a bare name of the modules directory is loaded");
        return -1;
    }
    std::string dirPath = ZovPath(kModulesDir);
    std::string why;
    int dirFd = OpenProtectedDirectory(dirPath.c_str(), &why);
    if (dirFd < 0) {
        Warn("module \"" + name + "\" refused: " + why);
        return -1;
    }
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    ::close(dirFd);
    if (fd < 0) {
        Warn("module \"" + name + "\" refused: not found in " + dirPath);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || WritableByOthers(st)) {
        ::close(fd);
        Warn("module \"" + name + "\" refused: not a regular file closed to group and others");
        return -1;
    }
    if (!IsProtectedOwner(st.st_uid)) {
        ::close(fd);
        Warn("module \"" + name + "\" refused: owned by user " + std::to_string(st.st_uid));
        return -1;
    }
    return fd;
}

// The child: load, call, answer, exit without running any of the parent's
// exit handlers.
[[noreturn]] void RunChild(int moduleFd, int answerFd, const std::string& directory, const std::string& messagePath,
                           const std::string& arguments)
{
    // Its own process group, so a time-out also ends whatever it started.
    ::setpgid(0, 0);
    // The child inherits the signal mask of the forking thread; signals blocked there would
    // otherwise stay blocked for the module.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    char path[64];
    // Loading through the descriptor takes the very file OpenModule checked, with no second lookup
    // by name.
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", moduleFd);
    // RTLD_NOW makes a missing symbol fail here, where it is reported as a load failure, and not
    // in the middle of the call.
    void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = ::dlerror();
        std::fprintf(stderr, "dlopen: %s\n", error ? error : "?");
        ::_exit(kChildNoLoad);
    }
    using Proc = int (*)(const char*, const char*, char*);
    auto proc = reinterpret_cast<Proc>(::dlsym(module, "MessageProc"));
    if (!proc) {
        ::_exit(kChildNoSymbol);
    }
    // Zero-filled, so the shorter argument text copied in is already NUL-terminated.
    ModuleAnswer answer{};
    std::memcpy(answer.arguments, arguments.data(), arguments.size());
    answer.result = proc(directory.c_str(), messagePath.c_str(), answer.arguments);
    answer.arguments[MESSAGEPROC_ARGUMENT_SIZE - 1] = '\0';
    ::_exit(WriteAll(answerFd, &answer, sizeof answer) ? kChildCalled : kChildNoLoad);
}

// Reads the answer until the child closes the pipe, the limit passes or a
// stop is requested; true when the whole answer came.
bool ReadAnswer(int fd, ModuleAnswer* answer, std::chrono::milliseconds limit, std::stop_token stop, bool* timedOut)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    char* p = reinterpret_cast<char*>(answer);
    std::size_t got = 0;
    for (;;) {
        // A stop is reported as a time-out too; CallAddInModule asks the token again to word its
        // warning.
        if (stop.stop_requested()) {
            *timedOut = true;
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            *timedOut = true;
            return false;
        }
        pollfd pfd{fd, POLLIN, 0};
        // Waits of at most 200 ms let a stop request be noticed soon: with 1500 ms left the wait
        // is 200, with 120 left it is 120.
        int slice = static_cast<int>(std::min<long long>(left.count(), 200));
        int r = ::poll(&pfd, 1, slice);
        if (r < 0 && errno != EINTR) {
            return false;
        }
        if (r <= 0) {
            continue;
        }
        // Only the missing bytes are asked for, so a longer answer cannot overrun the struct; once
        // all have come the request is for 0 bytes, read returns 0 and the loop ends with success.
        ssize_t n = ::read(fd, p + got, sizeof(ModuleAnswer) - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return got == sizeof(ModuleAnswer);
        }
        got += static_cast<std::size_t>(n);
    }
}

} // namespace

int CallAddInModule(UserControl* control, const std::string& directory, const std::string& messagePath,
                    std::stop_token stop, std::chrono::milliseconds timeLimit, bool* failed)
{
    if (failed) {
        *failed = false;
    }
    if (control->module.empty()) {
        return 0;
    }
    auto fail = [&](const std::string& why) {
        if (failed) {
            *failed = true;
        }
        if (!why.empty()) {
            Warn(why);
        }
        return 0;
    };
    ModuleText text = SplitModuleText(control->module);
    int moduleFd = OpenModule(text.name);
    if (moduleFd < 0) {
        return fail("");
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(moduleFd);
        return fail("module \"" + text.name + "\": no pipe");
    }
    // A module that writes out stdout must not write the agent's buffered
    // console lines a second time.
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        RunChild(moduleFd, pipeFds[1], directory, messagePath, text.arguments);
    }
    ::close(pipeFds[1]);
    ::close(moduleFd);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return fail("module \"" + text.name + "\": cannot start a process");
    }
    ModuleAnswer answer{};
    bool timedOut = false;
    bool complete = ReadAnswer(pipeFds[0], &answer, timeLimit, stop, &timedOut);
    ::close(pipeFds[0]);
    if (!complete) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        return fail("module \"" + text.name + "\" failed: " +
                    (stop.stop_requested() ? std::string("stopped") : std::string("time limit reached")));
    }
    if (WIFSIGNALED(status)) {
        return fail("module \"" + text.name + "\" failed: ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != kChildCalled) {
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return fail("module \"" + text.name + "\" failed: " +
                    (code == kChildNoLoad     ? std::string("cannot be loaded")
                     : code == kChildNoSymbol ? std::string("has no MessageProc")
                                              : "exit status " + std::to_string(code)));
    }
    answer.arguments[MESSAGEPROC_ARGUMENT_SIZE - 1] = '\0';
    if (::strncasecmp(answer.arguments, "CharSet:", 8) == 0) {
        control->charset = answer.arguments + 8;
    }
    return answer.result;
}

// For /q/B1.MSG and index 7 this gives /q/B1-A00000007.MSG, the same on each run, so a leftover
// copy is found again.
std::string AddInCopyPath(const std::string& queueMessagePath, int recipientIndex)
{
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-A%08lu.MSG", static_cast<unsigned long>(recipientIndex));
    return usercontrol::PathWithoutSuffix(queueMessagePath) + suffix;
}

// True means context->messagePath now names the copy. On false the context is unchanged and
// delivery can go on with the queued message.
bool RunAddInOnCopy(UserControl* control, const std::string& mailboxDir, DeliveryContext* context,
                    int recipientIndex, std::stop_token stop, std::chrono::milliseconds timeLimit)
{
    if (control->module.empty()) {
        return false;
    }
    std::string queuePath = context->messagePath;
    std::string copy = AddInCopyPath(queuePath, recipientIndex);
    FILETIME lastAccess{}, lastWrite{};
    // Read before copying, because reading the source may move its access time.
    if (!GetFileTimes(queuePath.c_str(), nullptr, &lastAccess, &lastWrite)) {
        return false;
    }
    // A copy left by an interrupted run may be half edited: start afresh.
    DeleteFile(copy.c_str());
    if (!CopyQueueFile(queuePath, copy, 1, stop)) {
        usercontrol::Warn("module copy " + copy + " cannot be made; module not run");
        return false;
    }
    bool failed = false;
    CallAddInModule(control, mailboxDir, copy, stop, timeLimit, &failed);
    if (failed) {
        DeleteFile(copy.c_str());
        return false;
    }
    // The copy stands for the queued message: it keeps the queued times.
    SetFileTimes(copy.c_str(), &lastAccess, &lastWrite);
    context->messagePath = copy;
    return true;
}

// Pass exactly the path the context held before RunAddInOnCopy: the strings are compared, and on
// any difference the context's file is deleted. A second call does nothing more.
void RemoveAddInCopy(DeliveryContext* context, const std::string& queueMessagePath)
{
    if (context->messagePath != queueMessagePath) {
        DeleteFile(context->messagePath.c_str());
    }
    context->messagePath = queueMessagePath;
}
