// zovreg: reads and changes the registry from the command line, for
// administrators, scripts and tests. Usage errors exit 2, failed operations
// exit 1 with the system error code and its text.
#include "platform/base/errortext.h"
#include "platform/registry/registry.h"
#include "tools/zovreg/dump.h"
#include "tools/zovreg/regtext.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {
// The same text serves a call without arguments and follows the specific message on a usage error.
const char kUsage[] =
    "usage: zovreg get KEY [NAME]\n"
    "       zovreg set KEY NAME TYPE DATA...   (TYPE: dword sz expand_sz multi_sz names binary)\n"
    "       zovreg keys KEY\n"
    "       zovreg mkkey KEY\n"
    "       zovreg delete KEY [NAME]\n"
    "       zovreg export [KEY]\n"
    "       zovreg import FILE|-\n";

// Returns the exit status, so that a command can end with "return Usage(...)". An empty why prints
// the usage text alone.
int Usage(const std::string& why)
{
    if (!why.empty()) {
        std::fprintf(stderr, "zovreg: %s\n", why.c_str());
    }
    std::fputs(kUsage, stderr);
    return 2;
}

// Prints the failed object, the code and its text on one line and returns exit status 1. The line
// break at the end of a system message is cut, as the format adds its own.
int Fail(const std::string& what, LONG code)
{
    const char* text = SystemMessageText(static_cast<DWORD>(code));
    std::string s = text ? text : "Unknown error.";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    std::fprintf(stderr, "zovreg: %s: error %ld: %s\n", what.c_str(), static_cast<long>(code), s.c_str());
    return 1;
}

// Returns 0 with an open key that the caller must close, or the exit status after the error has
// already been printed. Callers just pass a nonzero result on.
int OpenKey(const std::string& path, REGSAM access, HKEY* key)
{
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key);
    return rc == ERROR_SUCCESS ? 0 : Fail(path, rc);
}

// Reads one value whatever its size.
LONG QueryValue(HKEY key, const std::string& name, DWORD* type, std::string* bytes)
{
    // The first call, with a null buffer, only asks for the size and the second reads the data. If
    // the value grew in between, the second gives ERROR_MORE_DATA and both are repeated.
    while (true) {
        DWORD size = 0;
        LONG rc = RegQueryValueEx(key, name.c_str(), nullptr, type, nullptr, &size);
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
        bytes->assign(size, '\0');
        rc = RegQueryValueEx(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(bytes->data()), &size);
        if (rc != ERROR_MORE_DATA) {
            // The value may also have shrunk since the size was asked for, so the string is cut to
            // what was read.
            bytes->resize(size);
            return rc;
        }
    }
}

// With NAME it prints that value, otherwise each value of the key. Errors after the key is open
// are kept in result, so that both ways reach RegCloseKey.
int CmdGet(const std::vector<std::string>& args)
{
    if (args.size() < 1 || args.size() > 2) {
        return Usage("get takes KEY [NAME]");
    }
    HKEY key = nullptr;
    if (int rc = OpenKey(args[0], KEY_READ, &key)) {
        return rc;
    }
    int result = 0;
    if (args.size() == 2) {
        DWORD type = 0;
        std::string bytes;
        LONG rc = QueryValue(key, args[1], &type, &bytes);
        if (rc != ERROR_SUCCESS) {
            result = Fail(args[0] + ": " + args[1], rc);
        } else {
            std::cout << ValueLine(args[1], type, bytes) << '\n';
        }
    } else {
        for (DWORD index = 0;; ++index) {
            DWORD maxName = 0, maxData = 0;
            LONG rc = RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                                      &maxData, nullptr, nullptr);
            // One byte more than the longest name leaves room for its terminator. If the query
            // failed, the sizes are still 0, the enumeration is skipped and rc is reported below.
            std::string name(maxName + 1, '\0');
            std::string data(maxData + 1, '\0');
            DWORD nameChars = static_cast<DWORD>(name.size());
            DWORD dataSize = static_cast<DWORD>(data.size());
            DWORD type = 0;
            if (rc == ERROR_SUCCESS) {
                rc = RegEnumValue(key, index, name.data(), &nameChars, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &dataSize);
            }
            if (rc == ERROR_NO_MORE_ITEMS) {
                break;
            }
            if (rc == ERROR_MORE_DATA) {
                // A value outgrew the buffers between the two calls. Stepping back cancels the
                // loop's ++index, even at 0, where the unsigned index wraps and returns, so the
                // same value is read again with new sizes.
                --index;
                continue;
            }
            if (rc != ERROR_SUCCESS) {
                result = Fail(args[0], rc);
                break;
            }
            // Without the cut the padding up to the longest name and data would be printed as part
            // of the value.
            name.resize(nameChars);
            data.resize(dataSize);
            std::cout << ValueLine(name, type, data) << '\n';
        }
    }
    RegCloseKey(key);
    return result;
}

int CmdSet(const std::vector<std::string>& args)
{
    // Three words are enough here; whether a type may go without DATA is left to BuildSetData.
    if (args.size() < 3) {
        return Usage("set takes KEY NAME TYPE DATA...");
    }
    TypedData data;
    std::string error;
    // The data is built before the key is opened, so a bad type or number ends as a usage error
    // with exit 2 and the registry is not touched.
    if (!BuildSetData(args[2], std::vector<std::string>(args.begin() + 3, args.end()), &data, &error)) {
        return Usage(error);
    }
    HKEY key = nullptr;
    // The key is opened, not created: setting a value under a missing key fails, and mkkey has to
    // come first.
    if (int rc = OpenKey(args[0], KEY_SET_VALUE, &key)) {
        return rc;
    }
    LONG rc = RegSetValueEx(key, args[1].c_str(), 0, data.type, reinterpret_cast<const BYTE*>(data.bytes.data()),
                            static_cast<DWORD>(data.bytes.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : Fail(args[0] + ": " + args[1], rc);
}

int CmdKeys(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        return Usage("keys takes KEY");
    }
    HKEY key = nullptr;
    if (int rc = OpenKey(args[0], KEY_READ, &key)) {
        return rc;
    }
    int result = 0;
    for (DWORD index = 0;; ++index) {
        // Registry key names have at most 255 characters, so 256 bytes hold the longest with its
        // terminator.
        char name[256];
        LONG rc = RegEnumKey(key, index, name, sizeof(name));
        if (rc == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (rc != ERROR_SUCCESS) {
            result = Fail(args[0], rc);
            break;
        }
        std::cout << EscapeBytes(name) << '\n';
    }
    RegCloseKey(key);
    return result;
}

// Creating a key that already exists just opens it, and the disposition is not asked for, so
// repeating mkkey also exits 0.
int CmdMkkey(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        return Usage("mkkey takes KEY");
    }
    HKEY key = nullptr;
    LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, args[0].c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                             nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) {
        return Fail(args[0], rc);
    }
    RegCloseKey(key);
    return 0;
}

// The number of words decides what goes: KEY alone deletes the key, while KEY NAME deletes one
// value and leaves the key.
int CmdDelete(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2) {
        return Usage("delete takes KEY [NAME]");
    }
    if (args.size() == 1) {
        // An empty path would mean HKEY_LOCAL_MACHINE itself, so it is refused as a usage error
        // before any delete is tried.
        if (args[0].empty()) {
            return Usage("delete needs a key");
        }
        LONG rc = RegDeleteKey(HKEY_LOCAL_MACHINE, args[0].c_str());
        return rc == ERROR_SUCCESS ? 0 : Fail(args[0], rc);
    }
    HKEY key = nullptr;
    if (int rc = OpenKey(args[0], KEY_SET_VALUE, &key)) {
        return rc;
    }
    // NAME may be an empty string, which stands for the key's default value; only leaving it out
    // selects the key.
    LONG rc = RegDeleteValue(key, args[1].c_str());
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : Fail(args[0] + ": " + args[1], rc);
}

int CmdExport(const std::vector<std::string>& args)
{
    if (args.size() > 1) {
        return Usage("export takes [KEY]");
    }
    std::string failed;
    // Without KEY the path is "", the whole registry. Output goes straight to std::cout, so after
    // a failure part of the dump may already be written and only the exit status tells.
    LONG rc = ExportTree(args.empty() ? "" : args[0], std::cout, &failed);
    std::cout.flush();
    // A failure at the root has no path to show, so its name is put in.
    return rc == ERROR_SUCCESS ? 0 : Fail(failed.empty() ? "HKEY_LOCAL_MACHINE" : failed, rc);
}

// Accepts what export prints, from a file or, with "-", from a pipe. The message from ImportDump
// names the dump line if there is one, so only the prefix is added here.
int CmdImport(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        return Usage("import takes FILE (or - for standard input)");
    }
    std::string error;
    bool ok;
    if (args[0] == "-") {
        ok = ImportDump(std::cin, &error);
    } else {
        std::ifstream in(args[0], std::ios::binary);
        if (!in) {
            // A file that cannot be opened counts as a failed operation, exit 1, and not as a
            // usage error.
            std::fprintf(stderr, "zovreg: import: cannot open %s\n", args[0].c_str());
            return 1;
        }
        ok = ImportDump(in, &error);
    }
    if (!ok) {
        std::fprintf(stderr, "zovreg: import: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return Usage("");
    }
    std::string command = argv[1];
    // The program name and the command are cut off, so args[0] is the first word after the
    // command: "get K N" gives K and N. With no further words the range is empty.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "get") {
        return CmdGet(args);
    }
    if (command == "set") {
        return CmdSet(args);
    }
    if (command == "keys") {
        return CmdKeys(args);
    }
    if (command == "mkkey") {
        return CmdMkkey(args);
    }
    if (command == "delete") {
        return CmdDelete(args);
    }
    if (command == "export") {
        return CmdExport(args);
    }
    if (command == "import") {
        return CmdImport(args);
    }
    // Command names are compared exactly, so "GET" ends up here too.
    return Usage("unknown command: " + command);
}
