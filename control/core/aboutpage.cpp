// The About page's version search and texts; the applies of the two pages
// outside the sheet.
#include "control/core/aboutpage.h"

#include <strings.h>

#include <fstream>
#include <vector>

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/settings.h"
#include "platform/base/root.h"

namespace {

// The lines of the component list: label (15 wide), the component's name
// as the search knows it, its program in the panel's directory.
struct Component {
    const char* label;
    const char* component;
    const char* program; // nullptr: the panel itself
};
// clang-format off
constexpr Component kComponents[] = {
    {"   ZOVRS       ", "Zovrs.exe", "zovrs"},
    {"   ZOVDS       ", "Zovds.exe", "zovds"},
    {"   ZOVPOP3D    ", "Zovpop3d.exe", "zovpop3d"},
    {"   ZOVIMAP4D   ", "Zovimap4d.exe", "zovimap4d"},
    {"   ZOV Control ", nullptr, nullptr},
    {"   ZOV Manager ", "Manager.exe", "zovmanager"},
};
// clang-format on
constexpr const char kRule[] = "-----------------------------------------";
constexpr size_t kTitleChars = 80;

std::string PatternOf(const std::string& component)
{
    if (strncasecmp(component.c_str(), "readme", 6) == 0) {
        return "v2.";
    }
    if (strncasecmp(component.c_str(), "manager", 7) == 0) {
        return std::string(1, '\0') + "2.";
    }
    return "(2.";
}

bool MatchesAt(const std::string& bytes, size_t at, const std::string& pattern)
{
    return bytes.compare(at, 3, pattern) == 0 && bytes[at + 3] >= '0' && bytes[at + 3] <= '9' && bytes[at + 4] != '\0';
}

// The text from the "2" of the first match, before the cut.
std::string FindVersionText(const std::string& path, const std::string& pattern)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "";
    }
    std::vector<char> chunk(kVersionReadBuffer);
    std::string window; // the bytes read and not yet ruled out
    auto fill = [&] {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        std::streamsize n = in.gcount();
        window.append(chunk.data(), static_cast<size_t>(n));
        return n > 0;
    };
    bool more = fill();
    size_t at = std::string::npos;
    size_t next = 0;
    while (at == std::string::npos) {
        // A match needs five bytes: the pattern, a digit and one more.
        for (; next + 5 <= window.size(); ++next) {
            if (MatchesAt(window, next, pattern)) {
                at = next;
                break;
            }
        }
        if (at != std::string::npos || !more) {
            break;
        }
        window.erase(0, next);
        next = 0;
        more = fill();
    }
    if (at == std::string::npos) {
        return "";
    }
    size_t from = at + 1;
    while (more && window.size() < from + kVersionChars) {
        more = fill();
    }
    std::string text = window.substr(from, kVersionChars);
    return text.substr(0, text.find('\0'));
}

} // namespace

std::string ReadComponentVersion(const std::string& component, const std::string& path)
{
    std::string version = FindVersionText(path, PatternOf(component));
    version = version.substr(0, version.find_first_of(") "));
    return version.empty() ? "unknown version" : version;
}

void CAbout::OnSetActive()
{
    std::string suite = ReadComponentVersion(kReadmeFile, ZovPath(std::string("etc/zov/") + kReadmeFile));
    title = ("ZOV Mail Server (" + suite + ")").substr(0, kTitleChars);
    components = std::string("COMPONENT LIST\r\n") + kRule + "\r\n";
    for (const Component& c : kComponents) {
        std::string version =
            c.program ? ReadComponentVersion(c.component, context_.programDir + "/" + c.program) : kPanelVersion;
        components += c.label + version + "\r\n";
    }
    components += std::string(kRule) + "\r\n";
}

const char* const* AutoFileCharsets()
{
    static const char* const items[] = {
        "us-ascii (7bit ASCII)",      "iso-8859-1 (Latin1)",
        "iso-8859-2 (Latin2)",        "iso-2022-jp (Japanese)",
        "big5 (Chinese Traditional)", "hz-gb-2312 (Chinese Simplified)",
        "iso-2022-kr (Korean KSC)",   nullptr,
    };
    return items;
}

bool CAutoFile::CheckApply()
{
    if (defaultCode.size() > kDefaultCodeChars || defaultCode.find('\0') != std::string::npos) {
        ManagerMessageBox("DefaultCode: at most " + std::to_string(kDefaultCodeChars) + " characters");
        return false;
    }
    return true;
}

void CAutoFile::OnApply()
{
    RegWriteDwordRoot(nullptr, kZovrsKey, "Announce", announce ? 1 : 0);
    RegWriteDwordRoot(nullptr, kZovrsKey, "AnnLimit", annLimit ? 1 : 0);
    RegWriteDwordRoot(nullptr, kZovrsKey, "MixPriority", static_cast<DWORD>(mixPriority));
    RegWriteStringRoot(nullptr, kZovrsKey, "DefaultCode", defaultCode.c_str());
}

void Cssl::OnView(Service service, bool key)
{
    static const char* const names[] = {"SMTP", "POP3", "IMAP4"};
    std::string title = std::string(key ? "Private key file(" : "Certificate file(") + names[service] + ")";
    std::string path;
    if (!chooser_.Run(title, kSslFileFilter, path)) {
        return;
    }
    std::string* fields = key ? privateKey : certificate;
    fields[service] = path;
    for (int other = 0; other < 3; ++other) {
        if (fields[other].empty()) {
            fields[other] = path;
        }
    }
}

void Cssl::OnApply()
{
    const char* keys[] = {kZovrsKey, kZovpop3dKey, kZovimap4dKey};
    for (int s = 0; s < 3; ++s) {
        RegWriteStringRoot(nullptr, keys[s], "Certificate", certificate[s].c_str());
        RegWriteStringRoot(nullptr, keys[s], "Private-Key", privateKey[s].c_str());
    }
}
