// Starting zovreg and other peers from the registry's tests.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct RunResult {
    int exit = -1;
    std::string out;
};

// Runs `argv` (argv[0] a path) with standard output captured through
// `scratch`, a file the caller owns; standard error goes to ours.
inline RunResult RunProgram(const std::vector<std::string>& argv, const std::string& scratch)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& a : copy) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    RunResult r;
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(scratch, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    r.out = s.str();
    return r;
}

inline std::string Zovreg() { return std::string(ZOV_BIN_DIR) + "/zovreg"; }
