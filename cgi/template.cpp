// Filling a template page: the marker table, pieces of 255 characters,
// "%%" and the first "%s", every substituted text escaped.
#include "cgi/template.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "platform/registry/registry.h"

namespace {

// Fills a site's page file with form values and appends the result to the output text.
// SendTemplate reads the page through the site's directory descriptor, cuts it into pieces and
// passes each one to FillTemplatePiece, which looks for the first matching entry of a fixed marker
// table. That entry decides whether the piece gets one value in place of "%s" or is replaced as a
// whole by lines from the registry. Text from the form or the registry is escaped on its way out,
// while the program's own words are inserted as they stand.
constexpr const char kListsKey[] = "SOFTWARE\\KAVRO\\NQT\\Lists";
// Longer templates are not pages; the rest is not read.
constexpr size_t kMaxTemplateBytes = 1 << 20;
constexpr DWORD kSubKeyNameChars = 255;

enum class MarkerKind { Value, Members, Lists };

// A Members or Lists marker has a null `value`, so the kind has to be tested before the function
// is called.
struct Marker {
    const char* text;
    MarkerKind kind;
    std::function<std::string(const CgiForm&)> value;
    bool fixed = false; // the value is one of the program's own words
};

std::string Checked(int on)
{
    return on ? "CHECKED" : "";
}

std::string Marked(int value, int wanted)
{
    return value == wanted ? "CHECKED" : "";
}

Marker V(const char* text, std::function<std::string(const CgiForm&)> value)
{
    return {text, MarkerKind::Value, std::move(value)};
}

// The table outlives single requests, so it keeps a pointer to the member and not its text; the
// form is read when a piece is filled.
Marker Field(const char* text, std::string CgiForm::* field)
{
    return V(text, [field](const CgiForm& f) { return f.*field; });
}

Marker Fixed(const char* text, std::function<std::string(const CgiForm&)> value)
{
    return {text, MarkerKind::Value, std::move(value), true};
}

// Puts nothing in place of the "%s". The password markers use it, so a typed password does not
// come back in the page.
Marker Empty(const char* text)
{
    return Fixed(text, [](const CgiForm&) { return std::string(); });
}

Marker Box(const char* text, int CgiForm::* field)
{
    return Fixed(text, [field](const CgiForm& f) { return Checked(f.*field); });
}

// One button of a radio group. With mlreport 1, the marker for 1 gives "CHECKED" and those for 0
// and 2 give an empty text; a stored 5 checks none of the three.
Marker Pick(const char* text, int CgiForm::* field, int wanted)
{
    return Fixed(text, [field, wanted](const CgiForm& f) { return Marked(f.*field, wanted); });
}

Marker Words(const char* text, int CgiForm::* field, const char* on, const char* off)
{
    return Fixed(text, [field, on, off](const CgiForm& f) { return std::string(f.*field ? on : off); });
}

// In the order of the test: the first marker a piece holds decides.
const std::vector<Marker>& MarkerTable()
{
    // Built at the first call and shared afterwards. The order matters when a piece holds two
    // markers: one with both "<!--id-->" and "<!--mode-->" gets the mode, wherever the two stand
    // in the text.
    static const std::vector<Marker> table = {
        Field("<!--mode-->", &CgiForm::mode),
        Field("<!--svr-->", &CgiForm::serverName),
        Field("<!--server-->", &CgiForm::server),
        Field("NAME=\"fullname\"", &CgiForm::fullname),
        Field("<!--fullname-->", &CgiForm::fullname),
        Field("NAME=\"homedir\"", &CgiForm::homedir),
        Field("<!--homedir-->", &CgiForm::homedir),
        Field("NAME=\"id\"", &CgiForm::id),
        Field("<!--id-->", &CgiForm::id),
        Empty("<!--oldpass-->"),
        Empty("<!--newpass-->"),
        Empty("<!--renewpass-->"),
        Field("<!--group-->", &CgiForm::group),
        Field("<!--forward-->", &CgiForm::forward),
        Words("<!--discard-->", &CgiForm::discard, "doesn't discard", "discard"),
        Words("<!--datadiscard-->", &CgiForm::datadiscard, "discard", "doesn't discard"),
        Words("<!--definedata-->", &CgiForm::definedata, "define", "undefine"),
        Field("<!--datasize-->", &CgiForm::datasize),
        Words("<!--box-->", &CgiForm::box, "deletes", "doesn't delete"),
        Words("<!--auth-->", &CgiForm::auth, "Set.", "doesn't set."),
        Field("<!--error-->", &CgiForm::error),
        Field("<!--mlname-->", &CgiForm::mlname),
        Empty("<!--mlpass-->"),
        Box("<!--mlnofrom-->", &CgiForm::mlnofrom),
        Box("<!--mlreplyto-->", &CgiForm::mlreplyto),
        Box("<!--mlexheader-->", &CgiForm::mlexheader),
        Field("<!--mlcount-->", &CgiForm::mlcount),
        Field("<!--mltitle-->", &CgiForm::mltitle),
        Box("<!--mlsave-->", &CgiForm::mlsave),
        Field("<!--mlsavefolder-->", &CgiForm::mlsavefolder),
        Pick("<!--mlreport0-->", &CgiForm::mlreport, 0),
        Pick("<!--mlreport1-->", &CgiForm::mlreport, 1),
        Pick("<!--mlreport2-->", &CgiForm::mlreport, 2),
        Field("<!--mlreportaddr-->", &CgiForm::mlreportaddr),
        Box("<!--mladminjoin-->", &CgiForm::mladminjoin),
        Box("<!--mladminleave-->", &CgiForm::mladminleave),
        Field("<!--mladminaddr-->", &CgiForm::mladminaddr),
        Pick("<!--mlwhocanpost0-->", &CgiForm::mlwhocanpost, 0),
        Pick("<!--mlwhocanpost1-->", &CgiForm::mlwhocanpost, 1),
        Pick("<!--mlwhocanpost2-->", &CgiForm::mlwhocanpost, 2),
        Box("<!--mlnoreply-->", &CgiForm::mlnoreply),
        {"<!--mlmembers-->", MarkerKind::Members, nullptr},
        {"<!--mllists-->", MarkerKind::Lists, nullptr},
    };
    return table;
}

// The piece with "%%" as "%" and, when `value` is given, its first "%s"
// replaced by it; every other "%" sequence stays as it is.
std::string Substitute(const std::string& piece, const std::string* value)
{
    std::string out;
    bool used = false;
    for (size_t i = 0; i < piece.size(); ++i) {
        // A "%" at the very end has no partner and is copied as it is. With the value "a", "5%% %s
        // %s" becomes "5% a %s". "%%s" becomes "%s", because the pair is consumed before the "s"
        // is looked at.
        if (piece[i] == '%' && i + 1 < piece.size()) {
            if (piece[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (piece[i + 1] == 's' && value && !used) {
                // The value goes straight to the output and is not scanned again, so a "%s" or
                // "%%" typed into a form field stays literal.
                out += *value;
                used = true;
                ++i;
                continue;
            }
        }
        out += piece[i];
    }
    return out;
}

std::string MemberLine(const std::string& name, const std::string&)
{
    return HtmlEscape(name) + "<BR>\n";
}

std::string ListLink(const std::string& name, const std::string& next)
{
    // The query parts are percent-encoded and the shown name is only escaped: "a&b" gives
    // mlname=a%26b in the link and a&amp;b as its text.
    return "<A HREF=\"./?mode=" + HtmlEscape(UrlEncode(next)) + "&mlname=" + HtmlEscape(UrlEncode(name)) + "\">" +
           HtmlEscape(name) + "</A><BR>\n";
}

// The pieces fgets would give with a 256-byte buffer: a line with its line
// end, or 255 characters of a longer line.
std::vector<std::string> Pieces(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        // The line end counts towards the 255. A line of 600 characters with its "\n" gives pieces
        // of 255, 255 and 91. Markers are looked up piece by piece, so one that lies across a cut
        // is not recognized.
        if (end - at > kTemplatePieceChars) {
            end = at + kTemplatePieceChars;
        }
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// False means that the page could not be opened; an empty page is a success with no text. The name
// is resolved relative to the site's directory descriptor and not by a path.
bool ReadPage(int dirFd, const char* page, std::string* text)
{
    int fd = openat(dirFd, page, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    char buf[4096];
    while (text->size() < kMaxTemplateBytes) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        text->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // After short reads the last chunk can carry the text up to 4095 bytes past the limit, hence
    // the cut.
    if (text->size() > kMaxTemplateBytes) {
        text->resize(kMaxTemplateBytes);
    }
    return true;
}

} // namespace

std::string HtmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the "&" of an entity just written is not escaped again: "<&"
    // becomes "&lt;&amp;".
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string UrlEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The byte has to be unsigned: a signed char above 127 would be negative and c >> 4 would
    // index before the digits. 0xE9 gives 14 and 9, so "%E9".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string FillTemplatePiece(const std::string& piece, const CgiForm& form)
{
    for (const Marker& m : MarkerTable()) {
        if (piece.find(m.text) == std::string::npos) {
            continue;
        }
        std::string lines;
        switch (m.kind) {
        case MarkerKind::Value: {
            // Fixed words skip the escaping, which would turn "doesn't discard" into "doesn&#39;t
            // discard".
            std::string value = m.fixed ? m.value(form) : HtmlEscape(m.value(form));
            return Substitute(piece, &value);
        }
        case MarkerKind::Members:
            // Members of a list are shown only to whoever gave its password.
            if (form.showMembers && !form.mlname.empty() && form.mlname.find('\\') == std::string::npos) {
                ListSubKeys((std::string(kListsKey) + "\\" + form.mlname + "\\Members").c_str(), &lines, 0);
            }
            // The lines take the place of the whole piece, so other text on the marker's line is
            // dropped. When the members may not be shown, the piece becomes empty.
            return lines;
        case MarkerKind::Lists:
            ListSubKeys(kListsKey, &lines, 1, form.next);
            return lines;
        }
    }
    // No marker was found: "%%" still becomes "%", but a "%s" stays in the text.
    return Substitute(piece, nullptr);
}

void SendTemplate(std::string& out, const CgiForm& form, const CgiSite& site, const char* page)
{
    std::string text;
    if (!site.Open() || !ReadPage(site.fd, page, &text)) {
        out += "file not found. (" + HtmlEscape(page) + ")<BR>\n";
        return;
    }
    for (const std::string& piece : Pieces(text)) {
        out += FillTemplatePiece(piece, form);
    }
}

int ListSubKeys(const char* key, std::string* out, int asLinks, const std::string& next)
{
    HKEY handle = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return 0;
    }
    int calls = 0;
    for (DWORD index = 0;; ++index) {
        char name[kSubKeyNameChars + 1];
        // On input this is the buffer size with room for the terminator, on output the length of
        // the name. It must be set anew in each turn, or a short name would shrink the room for
        // the next.
        DWORD chars = sizeof name;
        // Counted before the result is known, so the call that ends the loop is included: three
        // subkeys return 4 and an empty key returns 1, which keeps it apart from the 0 of a key
        // that cannot be opened.
        ++calls;
        if (RegEnumKeyEx(handle, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        if (out) {
            *out += asLinks ? ListLink(name, next) : MemberLine(name, next);
        }
    }
    RegCloseKey(handle);
    return calls;
}
