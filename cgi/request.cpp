// Reading the request: header, environment, body or query, pair decoding.
#include "cgi/request.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cgi/template.h"
#include "common/codec/hex.h"
#include "platform/base/asciicase.h"

namespace {

enum class Kind { Text, Switch, Number };

struct FieldEntry {
    const char* name;
    Kind kind;
    size_t capacity;
    std::string CgiForm::* text;
    int CgiForm::* value;
};

constexpr FieldEntry Text(const char* name, size_t capacity, std::string CgiForm::* text)
{
    return {name, Kind::Text, capacity, text, nullptr};
}
constexpr FieldEntry Switch(const char* name, int CgiForm::* value)
{
    return {name, Kind::Switch, 0, nullptr, value};
}
constexpr FieldEntry Number(const char* name, int CgiForm::* value)
{
    return {name, Kind::Number, 0, nullptr, value};
}

const FieldEntry kCgiFieldTable[] = {
    Text("mode", 7, &CgiForm::mode),
    Text("next", 3, &CgiForm::next),
    Text("server", 23, &CgiForm::server),
    Text("fullname", 79, &CgiForm::fullname),
    Text("homedir", 255, &CgiForm::homedir),
    Text("id", 23, &CgiForm::id),
    Text("oldpass", 23, &CgiForm::oldpass),
    Text("newpass", 23, &CgiForm::newpass),
    Text("renewpass", 23, &CgiForm::renewpass),
    Text("group", 255, &CgiForm::group),
    Text("forward", 255, &CgiForm::forward),
    Switch("discard", &CgiForm::discard),
    Switch("datadiscard", &CgiForm::datadiscard),
    Switch("definedata", &CgiForm::definedata),
    Text("datasize", 11, &CgiForm::datasize),
    Switch("box", &CgiForm::box),
    Switch("auth", &CgiForm::auth),
    Text("mlname", 127, &CgiForm::mlname),
    Text("mlpass", 127, &CgiForm::mlpass),
    Switch("mlnofrom", &CgiForm::mlnofrom),
    Switch("mlreplyto", &CgiForm::mlreplyto),
    Switch("mlexheader", &CgiForm::mlexheader),
    Text("mlcount", 9, &CgiForm::mlcount),
    Text("mltitle", 127, &CgiForm::mltitle),
    Switch("mlsave", &CgiForm::mlsave),
    Text("mlsavefolder", 255, &CgiForm::mlsavefolder),
    Number("mlreport", &CgiForm::mlreport),
    Text("mlreportaddr", 255, &CgiForm::mlreportaddr),
    Switch("mladminjoin", &CgiForm::mladminjoin),
    Switch("mladminleave", &CgiForm::mladminleave),
    Text("mladminaddr", 255, &CgiForm::mladminaddr),
    Number("mlwhocanpost", &CgiForm::mlwhocanpost),
    Switch("mlnoreply", &CgiForm::mlnoreply),
    Number("mlmembdel", &CgiForm::mlmembdel),
    Text("mlmember", 4095, &CgiForm::mlmember),
};

constexpr const char kFormType[] = "application/x-www-form-urlencoded";
constexpr const char kTooLongLine[] = "The form is longer than 4095 bytes.<BR>\n";

// The integer a decimal text starts with (blanks, a sign, digits), as the
// C library reads it, held to the range of an int.
int DecimalValue(const std::string& text)
{
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

bool HoldsControl(const std::string& text, bool lineFeedAllowed)
{
    for (unsigned char c : text) {
        if ((c < 32 || c == 127) && !(lineFeedAllowed && c == '\n')) {
            return true;
        }
    }
    return false;
}

const char* Env(const CgiEnvironment& env, const char* name)
{
    return env.get ? env.get(name) : std::getenv(name);
}

// The media type of a Content-Type: before ";", blanks trimmed.
std::string MediaType(const char* contentType)
{
    std::string t(contentType);
    t = t.substr(0, t.find(';'));
    size_t b = t.find_first_not_of(" \t");
    size_t e = t.find_last_not_of(" \t");
    return b == std::string::npos ? "" : t.substr(b, e - b + 1);
}

// CONTENT_LENGTH as a byte count; -1 when it is over the limit, negative
// or not a number. Missing or empty counts as 0.
long BodyLength(const char* text)
{
    if (!text || !*text) {
        return 0;
    }
    long n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return -1;
        }
        n = n * 10 + (*p - '0');
        if (n > static_cast<long>(kCgiBodyMax)) {
            return -1;
        }
    }
    return n;
}

std::string ReadBody(std::FILE* in, size_t length)
{
    std::string body(length, '\0');
    size_t got = 0;
    while (got < length) {
        size_t n = std::fread(body.data() + got, 1, length - got, in);
        if (n == 0) {
            break;
        }
        got += n;
    }
    body.resize(got);
    return body;
}

} // namespace

void ClearForm(CgiForm& form)
{
    form = CgiForm{};
}

bool UrlDecode(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool nul = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            int hi = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                continue;
            }
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (c == '\0') {
            nul = true;
            break;
        }
        out += c;
    }
    text = std::move(out);
    return nul;
}

void ReplaceChar(std::string& text, char from, char to)
{
    for (char& c : text) {
        if (c == from) {
            c = to;
        }
    }
}

void CrLfToLf(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    text = std::move(out);
}

void ParseFormPair(CgiForm& form, std::string pair)
{
    size_t eq = pair.find('=');
    if (eq == std::string::npos) {
        return;
    }
    std::string name = pair.substr(0, eq);
    std::string value = pair.substr(eq + 1);
    UrlDecode(name);
    ReplaceChar(value, '+', ' ');
    bool nul = UrlDecode(value);
    CrLfToLf(value);
    for (const FieldEntry& f : kCgiFieldTable) {
        if (!EqualsNoCase(name, f.name)) {
            continue;
        }
        switch (f.kind) {
        case Kind::Text: {
            bool lineFeedAllowed = f.text == &CgiForm::mlmember;
            bool fault = nul || value.size() > f.capacity || HoldsControl(value, lineFeedAllowed);
            if (value.size() > f.capacity) {
                value.resize(f.capacity);
            }
            form.*f.text = value;
            if (fault) {
                form.faults.insert(f.name);
            } else {
                form.faults.erase(f.name);
            }
            break;
        }
        case Kind::Switch:
            form.*f.value = EqualsNoCase(value, "on") ? 1 : 0;
            break;
        case Kind::Number:
            form.*f.value = DecimalValue(value);
            break;
        }
        return;
    }
}

void ParseFormText(CgiForm& form, const std::string& text)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t amp = text.find('&', start);
        size_t end = amp == std::string::npos ? text.size() : amp;
        if (end > start) {
            ParseFormPair(form, text.substr(start, end - start));
        }
        if (amp == std::string::npos) {
            break;
        }
        start = amp + 1;
    }
}

bool ReadCgiRequest(CgiForm& form, std::string& out, const CgiEnvironment& env)
{
    out += "Content-type: text/html\n";
    const char* gateway = Env(env, "GATEWAY_INTERFACE");
    if (gateway && strcasecmp(gateway, "CGI/1.1") >= 0) {
        out += "Status: 200 Orl Korrect\n";
    }
    out += "\n";

    if (const char* name = Env(env, "SERVER_NAME")) {
        form.serverName = std::string(name).substr(0, kCgiServerNameChars);
    }
    const char* method = Env(env, "REQUEST_METHOD");
    if (!method) {
        return true;
    }
    if (strcasecmp(method, "POST") == 0) {
        form.post = true;
        long length = BodyLength(Env(env, "CONTENT_LENGTH"));
        if (length < 0) {
            out += kTooLongLine;
            return false;
        }
        const char* type = Env(env, "CONTENT_TYPE");
        if (!type) {
            return true;
        }
        std::string media = MediaType(type);
        if (!EqualsNoCase(media, kFormType)) {
            out += "Input = " + HtmlEscape(media) + "\n";
            return false;
        }
        ParseFormText(form, ReadBody(env.body ? env.body : stdin, static_cast<size_t>(length)));
        return true;
    }
    if (strcasecmp(method, "GET") == 0) {
        form.post = false;
        if (const char* query = Env(env, "QUERY_STRING")) {
            ParseFormText(form, std::string(query).substr(0, kCgiBodyMax));
        }
    }
    return true;
}
