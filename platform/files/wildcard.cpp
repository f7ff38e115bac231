// Case-blind `*` and `?` matching and the upper-case fold order of names,
// the order in which the suite numbers messages and lists folders.
#include "platform/files/files.h"

#include "platform/base/asciicase.h"

namespace {

// Plain glob, with backtracking to the last `*` only (linear in practice).
bool MatchPlain(std::string_view p, std::string_view n)
{
    std::size_t pi = 0, ni = 0;
    // Position of the last `*`, npos until one is seen, and the index in the name where its match
    // currently ends.
    std::size_t starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size() && (p[pi] == '?' || UpperAscii(p[pi]) == UpperAscii(n[ni]))) {
            ++pi;
            ++ni;
        } else if (starP != std::string_view::npos) {
            // The last `*` takes one more character and the rest is tried again: "*b" on "abb"
            // succeeds only once `*` covers "ab".
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, and only `*` can match nothing.
    while (pi < p.size() && p[pi] == '*') {
        ++pi;
    }
    return pi == p.size();
}
} // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name)
{
    std::size_t size = pattern.size();
    // "abc.*" is tried as "abc" too, so it matches "ABC" but not "abcd".
    if (size >= 2 && pattern.substr(size - 2) == ".*") {
        return MatchPlain(pattern.substr(0, size - 2), name) || MatchPlain(pattern, name);
    }
    // The final dot is not matched literally: "*." takes "$LockFile" but not "B1.MSG".
    if (size >= 1 && pattern.back() == '.') {
        std::string_view stem = pattern.substr(0, size - 1);
        bool stemHasDot = stem.find('.') != std::string_view::npos;
        return MatchPlain(stem, name) && (stemHasDot || name.find('.') == std::string_view::npos);
    }
    return MatchPlain(pattern, name);
}

bool FoldedNameLess(std::string_view a, std::string_view b)
{
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, so bytes from 0x80 sort after ASCII even where char is signed.
        auto ca = static_cast<unsigned char>(UpperAscii(a[i]));
        auto cb = static_cast<unsigned char>(UpperAscii(b[i]));
        if (ca != cb) {
            return ca < cb;
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b;
}
