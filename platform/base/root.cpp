// ZOV_ROOT, read once and made absolute.
#include "platform/base/root.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace {
// No lock: a process may fork while another thread asks for the root, and
// the child must not inherit a lock held for ever.
std::atomic<std::string*> g_root{nullptr};

std::string ReadRoot()
{
    const char* env = std::getenv("ZOV_ROOT");
    std::string value = (env && *env) ? env : "/";
    std::filesystem::path p(value);
    if (p.is_relative()) {
        std::error_code ec;
        p = std::filesystem::absolute(p, ec);
    }
    std::string s = p.lexically_normal().string();
    // A normalized path can still end in "/". Stripping it turns "/srv/x/" into "/srv/x" and "/"
    // into "", so ZovPath can put in its own slash without doubling it.
    while (!s.empty() && s.back() == '/') {
        s.pop_back();
    }
    return s;
}
} // namespace

const std::string& ZovRoot()
{
    std::string* root = g_root.load(std::memory_order_acquire);
    if (root) {
        return *root;
    }
    auto* made = new std::string(ReadRoot());
    if (g_root.compare_exchange_strong(root, made, std::memory_order_acq_rel)) {
        return *made;
    }
    delete made; // another thread was first
    return *root;
}

std::string ZovPath(std::string_view relative)
{
    while (!relative.empty() && relative.front() == '/') {
        relative.remove_prefix(1);
    }
    std::string out = ZovRoot();
    out += '/';
    out.append(relative);
    return out;
}

void ZovResetRootForTesting()
{
    // The old text stays allocated: callers may still hold a reference.
    g_root.exchange(nullptr, std::memory_order_acq_rel);
}

bool EnterConfigDirectory()
{
    std::error_code ec;
    std::filesystem::path dir = ZovPath("etc/zov/");
    std::filesystem::create_directories(dir, ec);
    return chdir(dir.c_str()) == 0;
}
