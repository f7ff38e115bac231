// The forwarding control file the CGI writes: one plain address, the
// trimmed-forward switches and the keep-a-copy switch.
#include <cstring>

#include "cgi/accountops.h"
#include "common/userfiles/userfiles.h"
#include "platform/base/asciicase.h"

namespace {

constexpr const char kControlFileName[] = "nqt.ctl";
// Characters no single plain address holds here (with blanks and controls).
constexpr const char kAddressBarred[] = "<>()[]\\,;:\"";
constexpr size_t kMaxDatasizeDigits = 10;
constexpr unsigned long long kMaxDatasize = 2147483647ULL;

} // namespace

std::string CheckForwardAddress(const std::string& forward)
{
    const std::string invalid = "The forwarding address is invalid.";
    if (forward.empty()) {
        return "";
    }
    if (StartsWithNoCase(forward, "file:")) {
        return invalid;
    }
    for (unsigned char c : forward) {
        if (c <= 32 || c >= 127 || std::strchr(kAddressBarred, c)) {
            return invalid;
        }
    }
    size_t at = forward.find('@');
    if (at != std::string::npos &&
        (at == 0 || at + 1 == forward.size() || forward.find('@', at + 1) != std::string::npos)) {
        return invalid;
    }
    return "";
}

bool DatasizeValid(const std::string& datasize)
{
    if (datasize.empty() || datasize.size() > kMaxDatasizeDigits) {
        return false;
    }
    unsigned long long value = 0;
    for (char c : datasize) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= kMaxDatasize;
}

std::string ForwardControlText(const CgiForm& form)
{
    if (form.forward.empty()) {
        return "";
    }
    std::string text = "[AutoForward]\nForwardTo=" + form.forward + "\n";
    if (form.datadiscard) {
        text += "DataDiscard=yes\n";
        if (form.definedata) {
            text += "Datasize=" + form.datasize + "\n";
        }
    }
    text += form.discard ? "\n[Delivery]\nDiscard=no\n" : "\n[Delivery]\nDiscard=yes\n";
    return text;
}

bool WriteForwardControl(const CgiForm& form)
{
    std::string dir = UserMailDir(form.id.c_str());
    if (dir.empty()) {
        return true;
    }
    if (form.forward.empty()) {
        return RemoveUserFile(dir, kControlFileName);
    }
    CreateMailDirectory(form.id.c_str());
    return WriteUserFile(dir, kControlFileName, ForwardControlText(form));
}
