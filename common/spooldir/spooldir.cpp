// ExpandStoredSpoolDir (see spooldir.h).
#include "common/spooldir/spooldir.h"

#include "platform/base/root.h"

#include <cstdlib>
#include <strings.h>

namespace {
// Turns a stored Windows-style spool setting into a local path. Backslashes become slashes,
// leading %NAME% references are replaced from the root or the environment, and the result ends in
// a slash with runs of slashes collapsed. An empty value or the Windows default goes straight to
// the directory below the root. The strict setting decides whether a reference that cannot be
// resolved fails or is tolerated.
constexpr const char* kWindowsDefaultSpool = "%SystemRoot%/SYSTEM32/ZOV/MAIL";
constexpr const char* kDefaultSpoolBelowRoot = "var/spool/zov/mail";

std::string Slashes(std::string text)
{
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    return text;
}
} // namespace

bool ExpandStoredSpoolDir(const std::string& stored, SpoolReferences references, std::string* spool,
                          std::string* error)
{
    const bool strict = references == SpoolReferences::kStrict;
    std::string rest = Slashes(stored);
    std::string trimmed = rest;
    while (!trimmed.empty() && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    // The trimmed copy serves only this comparison, so the default matches with or without a final
    // slash. Emptiness is tested on the untrimmed text, which keeps "/" a path of its own.
    if (rest.empty() || strcasecmp(trimmed.c_str(), kWindowsDefaultSpool) == 0) {
        *spool = ZovPath(kDefaultSpoolBelowRoot) + "/";
        return true;
    }

    // Several references may follow one another at the start; a "%" later
    // in the text is an ordinary character.
    std::string out;
    while (!rest.empty() && rest[0] == '%') {
        size_t close = rest.find('%', 1);
        if (close == std::string::npos) {
            if (strict) {
                *error = "MailSpoolDir has no closing \"%\": " + stored;
                return false;
            }
            break;
        }
        // For "%A%/x" the closing sign is at 2: the name is "A", and the erase below leaves "/x".
        std::string name = rest.substr(1, close - 1);
        if (strcasecmp(name.c_str(), "SystemRoot") == 0) {
            out += ZovRoot();
        } else if (const char* value = name.empty() ? nullptr : std::getenv(name.c_str())) {
            out += value;
        } else if (strict) {
            *error = "The variable %" + name + "% of MailSpoolDir is not set.";
            return false;
        }
        rest.erase(0, close + 1);
    }
    out += rest;
    if (out.empty() || out.back() != '/') {
        out += '/';
    }
    std::string single;
    for (char c : out) {
        if (c == '/' && !single.empty() && single.back() == '/') {
            continue;
        }
        single += c;
    }
    *spool = single;
    return true;
}
