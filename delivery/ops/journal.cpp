// JournalOps (see journal.h).
#include "delivery/ops/journal.h"

#include "delivery/ops/common.h"

#include "platform/base/root.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>

// Delivers by writing timed begin and end lines to a journal file. The constructor reads the
// settings and opens the descriptor, which each hand-off then uses through Journal() and the
// destructor closes. The routing answers are constant, so recipients are steered to SendLocalMail,
// where the optional delay runs.
JournalOps::JournalOps()
{
    journalPath_ = ZovPath("var/log/zov/journal.log");
    std::string text;
    if (ReadWholeFile(ZovPath("etc/zov/journal.conf").c_str(), &text)) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // The split is at the first '=', so a path may itself contain one. Spaces are not
            // trimmed: "delay_ms =5" matches no setting.
            std::size_t eq = line.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            std::string name = line.substr(0, eq);
            std::string value = line.substr(eq + 1);
            if (name == "journal" && !value.empty()) {
                journalPath_ = value;
            } else if (name == "delay_ms") {
                // Parsing stops at the first character that is not a digit: "250x" gives 250 ms,
                // and text without a number gives 0.
                delay_ = std::chrono::milliseconds(std::strtoul(value.c_str(), nullptr, 10));
            }
        }
    }
    // The error_code overload reports a failure without throwing; the open below then decides
    // whether there is a journal.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(journalPath_).parent_path(), ec);
    fd_ = ::open(journalPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
}

JournalOps::~JournalOps()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void JournalOps::Journal(const std::string& entry, int index, const char* what)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[512];
    // Seconds are widened before scaling: 2 s and 5 ns become 2000000005.
    int n = std::snprintf(line, sizeof line, "%lld %d %ld %s %d %s\n",
                          static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec, static_cast<int>(getpid()),
                          static_cast<long>(syscall(SYS_gettid)), entry.c_str(), index, what);
    // snprintf returns the length it needed, so a line of 512 characters or more is dropped whole
    // rather than written cut off.
    if (fd_ >= 0 && n > 0 && static_cast<std::size_t>(n) < sizeof line) {
        (void)!::write(fd_, line, static_cast<std::size_t>(n));
    }
}

int JournalOps::GetSMTPServer(const std::string&, const std::string&, const std::string&, DeliveryContext*,
                              int* lookupDone, int* hopChosen, std::stop_token)
{
    *lookupDone = 1;
    *hopChosen = 1;
    return 1;
}

int JournalOps::IsLocalDomain(const std::string&) { return 1; }

int JournalOps::CheckLocalRecipient(const std::string&, const std::string&, std::string*, int*, int*) { return 1; }

bool JournalOps::SendLocalMail(const std::string&, DeliveryContext*, const std::string& entryFileName,
                               int recipientIndex, std::stop_token stop)
{
    Journal(entryFileName, recipientIndex, "begin");
    if (delay_.count() > 0) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is never true, so wait_for returns false both on timeout and on stop;
        // stop_requested() tells them apart. A stopped hand-off therefore leaves a "begin" with no
        // "end".
        if (wake.wait_for(lock, stop, delay_, [] { return false; }) || stop.stop_requested()) {
            return false;
        }
    }
    Journal(entryFileName, recipientIndex, "end");
    return true;
}

void JournalOps::ClearRetryLocks(const std::string& kind, std::stop_token stop) { ClearRetryDirectoryLocks(kind, stop); }
