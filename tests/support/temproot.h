// Test support of the suite: a private ZOV_ROOT in a fresh temporary
// directory for the life of one object, so every test runs against its own
// installation and leaves nothing behind.
#pragma once
#include "platform/base/root.h"

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

class ScopedZovRoot {
public:
    // Creates /tmp/<prefix>-XXXXXX and makes it ZOV_ROOT. When the directory
    // cannot be made, ok() is false and the environment is left as it was.
    explicit ScopedZovRoot(const std::string& prefix)
    {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            return;
        }
        path_ = tmpl;
        if (const char* old = getenv("ZOV_ROOT")) {
            saved_ = old;
        }
        Use(path_);
    }
    // Removes the tree and gives ZOV_ROOT back its earlier value (or none).
    ~ScopedZovRoot()
    {
        if (path_.empty()) {
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (saved_) {
            setenv("ZOV_ROOT", saved_->c_str(), 1);
        } else {
            unsetenv("ZOV_ROOT");
        }
        ZovResetRootForTesting();
    }
    ScopedZovRoot(const ScopedZovRoot&) = delete;
    ScopedZovRoot& operator=(const ScopedZovRoot&) = delete;

    bool ok() const { return !path_.empty(); }
    // The temporary directory ("" when it could not be made).
    const std::string& path() const { return path_; }

    // Points ZOV_ROOT at `dir` (a directory below path(), say) until the
    // next call or the end of this object.
    void Use(const std::string& dir) const
    {
        setenv("ZOV_ROOT", dir.c_str(), 1);
        ZovResetRootForTesting();
    }

private:
    std::string path_;
    std::optional<std::string> saved_;
};
