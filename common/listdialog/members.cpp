// The list dialog's rules that need no dialog: which list names and
// member texts can be keys, a member file's lines, the save folder's
// directories and the add-in's module name.
#include <filesystem>
#include <system_error>

#include "common/listdialog/listdialog.h"
#include "platform/base/asciicase.h"
#include "platform/base/root.h"
#include "platform/registry/registry.h"

namespace {

bool OutsidePrintable(unsigned char c)
{
    return c < 32 || c > 126;
}

bool ListKeyExists(const std::string& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ListKeyPath(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

} // namespace

const char* ListNameRefusal(const std::string& name, const std::string& openedName)
{
    if (name.size() > kMaxListNameChars) {
        return "Enter no more than 53 characters.";
    }
    if (name.empty() || name == "." || name == "..") {
        return "The mailing list name is not valid.";
    }
    for (unsigned char c : name) {
        if (c == '\\' || c == '/' || OutsidePrintable(c)) {
            return "The mailing list name is not valid.";
        }
    }
    // The key is the list: another list's name would overwrite it.
    if (!EqualsNoCase(name, openedName) && ListKeyExists(name)) {
        return "already existing name.";
    }
    return nullptr;
}

const char* MemberRefusal(const std::string& listName, const std::string& member)
{
    for (unsigned char c : member) {
        if (c == '\\' || c < 32 || c == 127) {
            return "The member name is not valid.";
        }
    }
    if (ListKeyPath(listName).size() + sizeof "\\Members\\" - 1 + member.size() > kMaxMemberKeyPath) {
        return "The member name is too long.";
    }
    return nullptr;
}

void CreateFolderPath(const std::string& folder)
{
    for (size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        if (slash == 0 || folder[slash - 1] == '/') {
            continue; // the empty first component, or "//"
        }
        std::error_code ec;
        std::filesystem::create_directory(folder.substr(0, slash), ec);
    }
}

std::optional<std::string> AddInModuleName(const std::string& chosenPath)
{
    // Links resolved on both sides: a link in the folder to a file
    // elsewhere is elsewhere.
    std::error_code ec;
    std::filesystem::path modules = std::filesystem::weakly_canonical(ZovPath("usr/lib/zov/modules"), ec);
    if (ec) {
        return std::nullopt;
    }
    std::filesystem::path chosen = std::filesystem::weakly_canonical(chosenPath, ec);
    if (ec || chosen.parent_path() != modules || !std::filesystem::is_regular_file(chosen, ec)) {
        return std::nullopt;
    }
    std::string leaf = chosen.filename().string();
    if (leaf.find('"') != std::string::npos) {
        return std::nullopt;
    }
    return leaf;
}

std::optional<std::string> MemberOfLine(std::string line)
{
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty() || line[0] == '#' || line.size() > kMaxMemberLine) {
        return std::nullopt;
    }
    return line;
}
