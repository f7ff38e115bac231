// Expansion of MailSpoolDir into <spool> for the delivery agent's start.
#include "delivery/zovds-spoolpath.h"

#include "delivery/spooltree.h"
#include "platform/base/root.h"

#include <cstdlib>
#include <strings.h>

namespace {
constexpr const char* kWindowsDefaultSpool = "%SystemRoot%/SYSTEM32/ZOV/MAIL";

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

bool ExpandMailSpoolDir(const std::string& stored, std::string* spool, std::string* error)
{
    std::string rest = Slashes(stored);
    std::string trimmed = rest;
    while (!trimmed.empty() && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    if (rest.empty() || strcasecmp(trimmed.c_str(), kWindowsDefaultSpool) == 0) {
        *spool = DefaultMailSpoolPath();
        return true;
    }

    // Several references may follow one another at the start; a "%" later
    // in the text is an ordinary character.
    std::string out;
    while (!rest.empty() && rest[0] == '%') {
        size_t close = rest.find('%', 1);
        if (close == std::string::npos) {
            *error = "MailSpoolDir has no closing \"%\": " + stored;
            return false;
        }
        std::string name = rest.substr(1, close - 1);
        if (strcasecmp(name.c_str(), "SystemRoot") == 0) {
            out += ZovRoot();
        } else {
            const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
            if (!value) {
                *error = "The variable %" + name + "% of MailSpoolDir is not set.";
                return false;
            }
            out += value;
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
