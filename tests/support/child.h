// Test support of the suite: a program started by an end-to-end test with
// its standard input from a given text (or /dev/null) and its standard
// output and error in files, waited for with a limit and then killed.
#pragma once
#include "tests/support/testfiles.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace testchild {

struct Result {
    int exitCode = -1;   // 128 + signal when killed by one
    std::string out;
    std::string err;
};

class Child {
public:
    // Starts argv with output in `dir`/`tag`.out and .err; with `input`, its
    // standard input is `dir`/`tag`.in holding it, else /dev/null. `env`
    // entries ("NAME=value") are added to the child's environment.
    Child(const std::vector<std::string>& argv, const std::string& dir, const std::string& tag,
          const std::optional<std::string>& input = std::nullopt, const std::vector<std::string>& env = {})
        : outPath_(dir + "/" + tag + ".out"), errPath_(dir + "/" + tag + ".err")
    {
        std::string inPath = "/dev/null";
        if (input) {
            inPath = dir + "/" + tag + ".in";
            std::ofstream(inPath, std::ios::binary | std::ios::trunc) << *input;
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        int in = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
        int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            for (const std::string& e : env) {
                putenv(const_cast<char*>(e.c_str()));
            }
            execv(args[0], args.data());
            _exit(127);
        }
        close(in);
        close(out);
        close(err);
    }
    pid_t Pid() const { return pid_; }
    bool Running() { return pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0; }
    // Waits (up to `seconds`, then kills) and collects the output.
    Result Wait(int seconds = 120)
    {
        Result r;
        if (!reaped_) {
            bool ended = testfiles::WaitFor([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; }, seconds);
            if (!ended) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
            }
            reaped_ = true;
        }
        r.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
        r.out = testfiles::ReadFile(outPath_);
        r.err = testfiles::ReadFile(errPath_);
        return r;
    }
    std::string Output() const { return testfiles::ReadFile(outPath_); }

private:
    std::string outPath_, errPath_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

} // namespace testchild
