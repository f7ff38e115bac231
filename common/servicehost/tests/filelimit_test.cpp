// The open-file limit of a service: a low soft limit is raised to the hard
// limit once, and the dump line says from what to what.
#include "common/servicehost/filelimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Runs `body` in a child process (its limits stay its own); its exit code.
template <typename Body> int InChild(Body body)
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(FileLimit, SoftLimitRaisedToTheHardLimitOnce)
{
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max == RLIM_INFINITY || own.rlim_max < 128) {
        GTEST_SKIP() << "no finite hard limit above 128";
    }
    const unsigned long long hard = own.rlim_max;
    int code = InChild([hard] {
        rlimit low{64, static_cast<rlim_t>(hard)};
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) {
            return 1;
        }
        const FileLimit& limit = RaiseFileLimit();
        rlimit now{};
        getrlimit(RLIMIT_NOFILE, &now);
        if (limit.before != 64 || limit.soft != hard || limit.failed || now.rlim_cur != hard) {
            return 2;
        }
        if (FileLimitDumpLine() != "Open files          " + std::to_string(hard) + " (raised from 64)\n") {
            return 3;
        }
        // A second call changes nothing, even after the limit was lowered.
        rlimit again{64, static_cast<rlim_t>(hard)};
        setrlimit(RLIMIT_NOFILE, &again);
        return RaiseFileLimit().soft == hard && &RaiseFileLimit() == &limit ? 0 : 4;
    });
    EXPECT_EQ(code, 0);

    // Already at the hard limit: the line shows the limit alone.
    code = InChild([hard] {
        rlimit full{static_cast<rlim_t>(hard), static_cast<rlim_t>(hard)};
        setrlimit(RLIMIT_NOFILE, &full);
        return FileLimitDumpLine() == "Open files          " + std::to_string(hard) + "\n" ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

} // namespace
