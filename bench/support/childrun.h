// A benchmark's measurement in a process of its own, so that each size
// starts from a fresh heap and its peak memory is its own: what the child
// wrote to its standard output and its peak resident size.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

struct ChildResult {
    bool ok = false;  // the child exited with 0
    std::string out;  // its standard output
    long peakKiB = 0; // its peak resident size
};

// Reads `fd`, the child's standard output, to its end, closes it and waits
// for `pid`.
inline ChildResult CollectChild(pid_t pid, int fd)
{
    ChildResult r;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        r.ok = true;
        r.peakKiB = usage.ru_maxrss;
    }
    return r;
}

// Runs `body` in a forked child whose standard output comes back; the
// child's exit code is what `body` returns.
inline ChildResult RunInChild(const std::function<int()>& body)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        int rc = body();
        std::fflush(stdout);
        _exit(rc);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return {};
    }
    return CollectChild(pid, fds[0]);
}

// Runs this program again with `args` on the root `root` (its ZOV_ROOT,
// the rest of the environment kept), standard output piped back and
// standard error into `errPath` when one is named.
inline ChildResult RunSelfOnRoot(const std::string& root, const std::vector<std::string>& args,
                                 const std::string& errPath = "")
{
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (!errPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<std::string> env = {"ZOV_ROOT=" + root};
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ZOV_ROOT=", 9) != 0) {
            env.push_back(*e);
        }
    }
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> words = {"/proc/self/exe"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return {};
    }
    return CollectChild(pid, fds[0]);
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
