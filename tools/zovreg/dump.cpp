// Export and import of registry trees for zovreg.
#include "tools/zovreg/dump.h"

#include "platform/base/errortext.h"
#include "platform/registry/registry.h"
#include "tools/zovreg/regtext.h"

#include <istream>
#include <ostream>
#include <vector>

namespace {
// An empty parent stands for the registry root and adds no separator: "" and "A" give "A", while
// "A" and "B" give "A\B".
std::string Join(const std::string& parent, const std::string& name)
{
    return parent.empty() ? name : parent + "\\" + name;
}

std::string CodeText(LONG code)
{
    const char* text = SystemMessageText(static_cast<DWORD>(code));
    std::string s = text ? text : "Unknown error.";
    // System messages end in a line break, which would split the one-line error.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return "error " + std::to_string(code) + ": " + s;
}

// Writes one line per value and returns ERROR_SUCCESS once the enumeration runs out. The sizes are
// asked for again before each value, since another process may change the key meanwhile.
LONG ExportValues(HKEY key, std::ostream& out)
{
    for (DWORD index = 0;; ++index) {
        DWORD maxName = 0, maxData = 0;
        LONG rc = RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                                  &maxData, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
        // The longest name is reported without its terminator, hence the extra byte. For data it
        // keeps the buffer from being empty, so data() is a real pointer even when maxData is 0.
        std::string name(maxName + 1, '\0');
        std::vector<BYTE> data(maxData + 1);
        DWORD nameChars = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        rc = RegEnumValue(key, index, name.data(), &nameChars, nullptr, &type, data.data(), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) {
            return ERROR_SUCCESS;
        }
        if (rc == ERROR_MORE_DATA) {
            // At index 0 this wraps to the largest DWORD and the loop's ++index brings it back to
            // 0, which is well defined for an unsigned type.
            --index;  // grew meanwhile: ask again with the new sizes
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
        // Both sizes now hold what was really read. Cutting to them drops the padding, which would
        // otherwise be exported as zero bytes.
        name.resize(nameChars);
        std::string_view bytes(reinterpret_cast<const char*>(data.data()), dataSize);
        out << "value\t" << EscapeBytes(name) << '\t' << type << '\t' << HexOf(bytes) << '\n';
    }
}

// Writes a key, its values and then its subkeys, depth first. A key line thus comes before the
// lines of its values, as ParseDump requires. path is the full path for the output, while subKey
// is relative to parent.
LONG ExportKey(HKEY parent, const std::string& subKey, const std::string& path, std::ostream& out,
               std::string* failedPath)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(parent, subKey.c_str(), 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
        *failedPath = path;
        return rc;
    }
    // The root has no key line, because an import refuses an empty path; values directly under it
    // are left out for the same reason.
    if (!path.empty()) {
        out << "key\t" << EscapeBytes(path) << '\n';
        rc = ExportValues(key, out);
    }
    // The names are gathered before descending, so the enumeration by index is finished before any
    // child is exported. If ExportValues failed, rc keeps the loop from starting.
    std::vector<std::string> children;
    for (DWORD index = 0; rc == ERROR_SUCCESS; ++index) {
        char name[256];
        rc = RegEnumKey(key, index, name, sizeof(name));
        if (rc == ERROR_SUCCESS) {
            children.emplace_back(name);
        }
    }
    if (rc == ERROR_NO_MORE_ITEMS) {
        rc = ERROR_SUCCESS;
    }
    for (const std::string& child : children) {
        if (rc != ERROR_SUCCESS) {
            break;
        }
        rc = ExportKey(key, child, Join(path, child), out, failedPath);
    }
    // The deepest failing key sets its path first and the callers above find it filled, so the
    // path reported is where the error arose. For the root itself it stays empty.
    if (rc != ERROR_SUCCESS && failedPath->empty()) {
        *failedPath = path;
    }
    RegCloseKey(key);
    return rc;
}
} // namespace

LONG ExportTree(const std::string& keyPath, std::ostream& out, std::string* failedPath)
{
    failedPath->clear();
    // The header is written before the key is opened, so it is in the output even when the export
    // then fails.
    out << kDumpHeader << '\n';
    std::string path = keyPath;
    // Trailing backslashes are cut from the written path only, so that Join does not double them:
    // "A\" exports its child B as "A\B".
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    return ExportKey(HKEY_LOCAL_MACHINE, keyPath, path, out, failedPath);
}

namespace {
// One parsed line of a dump: a key to create, or a value of the last key.
struct DumpLine {
    size_t number;
    bool isKey;
    std::string path;  // keys
    std::string name;  // values
    DWORD type = 0;
    std::string data;
};

// Empty fields are kept: "value", tab, tab, "1", tab gives four fields, the second and last empty.
// This is how a value with no name or no data survives the round trip.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Reads the whole dump first, so a malformed one changes nothing.
bool ParseDump(std::istream& in, std::vector<DumpLine>* lines, std::string* error)
{
    std::string line;
    if (!std::getline(in, line)) {
        *error = "empty input";
        return false;
    }
    if (line != kDumpHeader) {
        *error = "line 1: not a zovreg export";
        return false;
    }
    bool haveKey = false;
    for (size_t number = 2; std::getline(in, line); ++number) {
        std::string where = "line " + std::to_string(number) + ": ";
        std::vector<std::string> fields = SplitTabs(line);
        DumpLine parsed{number, false, {}, {}, 0, {}};
        if (fields.size() == 2 && fields[0] == "key") {
            auto path = UnescapeBytes(fields[1]);
            // Paths and names later go to the registry as C strings, where an embedded zero byte
            // would silently cut them short.
            if (!path || path->empty() || path->find('\0') != std::string::npos) {
                *error = where + "bad key path";
                return false;
            }
            parsed.isKey = true;
            parsed.path = *path;
            haveKey = true;
        } else if (fields.size() == 4 && fields[0] == "value") {
            auto name = UnescapeBytes(fields[1]);
            auto type = ParseDword(fields[2]);
            auto data = BytesOfHex(fields[3]);
            // The type has to be decimal, as the export writes it, so a 0x prefix is refused here
            // whatever ParseDword makes of it.
            if (!name || name->find('\0') != std::string::npos || !type || !data || fields[2].starts_with("0x")) {
                *error = where + "bad value line";
                return false;
            }
            // A value line carries no path and belongs to the nearest key line above it. This
            // check also ensures that ImportDump has an open key when it reaches a value.
            if (!haveKey) {
                *error = where + "value before any key";
                return false;
            }
            parsed.name = *name;
            parsed.type = *type;
            parsed.data = *data;
        } else {
            *error = where + "expected a key or value line";
            return false;
        }
        lines->push_back(std::move(parsed));
    }
    return true;
}
} // namespace

bool ImportDump(std::istream& in, std::string* error)
{
    std::vector<DumpLine> lines;
    if (!ParseDump(in, &lines, error)) {
        return false;
    }
    // current is the key that value lines are written to. It is replaced at the next key line and
    // closed after the loop, also when the loop stops early.
    HKEY current = nullptr;
    std::string currentPath;
    bool ok = true;
    for (const DumpLine& line : lines) {
        std::string where = "line " + std::to_string(line.number) + ": ";
        if (line.isKey) {
            if (current) {
                RegCloseKey(current);
                // Cleared before the create call, so that a failure there does not lead to the old
                // handle being closed a second time at the end.
                current = nullptr;
            }
            currentPath = line.path;
            LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, line.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &current, nullptr);
            if (rc != ERROR_SUCCESS) {
                *error = where + line.path + ": " + CodeText(rc);
                ok = false;
                break;
            }
        } else {
            LONG rc = RegSetValueEx(current, line.name.c_str(), 0, line.type,
                                    reinterpret_cast<const BYTE*>(line.data.data()),
                                    static_cast<DWORD>(line.data.size()));
            if (rc != ERROR_SUCCESS) {
                *error = where + currentPath + ": " + CodeText(rc);
                // The first registry error ends the import. Lines applied before it stay in place.
                ok = false;
                break;
            }
        }
    }
    if (current) {
        RegCloseKey(current);
    }
    return ok;
}
