// ZOV_ROOT, read once and made absolute.
#include "platform/base/root.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {
std::mutex g_rootMutex;
std::string* g_root = nullptr;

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
    std::lock_guard<std::mutex> lock(g_rootMutex);
    if (!g_root) {
        // Kept on the heap, so no static destructor ends it while a returned reference is in use
        // at exit.
        g_root = new std::string(ReadRoot());
    }
    return *g_root;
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

// References obtained from ZovRoot earlier dangle after this call.
void ZovResetRootForTesting()
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    delete g_root;
    g_root = nullptr;
}
