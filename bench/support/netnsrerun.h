// The re-run of a benchmark inside a network namespace of its own, so its
// servers and peers talk only to each other (root only; needs ZOV_SOURCE_DIR).
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace benchsetup {

// Replaces the process by itself run under tests/support/netns/netns-run,
// once (ZOV_NETNS marks the inner run); returns when not root or the
// runner is missing.
inline void EnterNamespace(int argc, char** argv)
{
    const std::string runner = std::string(ZOV_SOURCE_DIR) + "/tests/support/netns/netns-run";
    if (geteuid() != 0 || std::getenv("ZOV_NETNS") || access(runner.c_str(), X_OK) != 0) {
        return;
    }
    std::vector<char*> args{const_cast<char*>(runner.c_str())};
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    args.push_back(self.data());
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    execv(runner.c_str(), args.data());
}

} // namespace benchsetup
