// The account view's per-user tools over the mailbox expansion the services
// use, the file facility and the shell launches of the layer.
#include "manager/core/usertools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/tabletemplates/tabletemplates.h"
#include "common/userfiles/userfiles.h"
#include "common/winaccount/messageport.h"
#include "platform/files/files.h"
#include "platform/shell/shell.h"

namespace {

constexpr char kAccountCaption[] = "account";
constexpr char kExploreCaption[] = "explore";
constexpr char kPathNotFound[] = "Path not found.";

void ShowLaunchFailure(const char* format, DWORD error)
{
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long>(error));
    ManagerMessageBox(text, kExploreCaption);
}

// The first selected account's mailbox directory ("/"-terminated) with its
// last level made; false when the tool stops here. An account without a
// mailbox directory, or with one that is not an absolute local path, gives
// "" (the tools then say the path is not found).
bool SelectedMailDirectory(const UserToolSelection& selection, std::string* dir)
{
    dir->clear();
    if (selection.domainSelected) {
        ManagerMessageBox("Select domain.", kAccountCaption);
        return false;
    }
    if (selection.accounts.empty()) {
        return false;
    }
    std::string expanded;
    ExpandMailboxDirFromRegistry(selection.accounts.front().c_str(), &expanded);
    if (!expanded.empty() && expanded.front() == '/') {
        *dir = expanded;
        CreateDirectory(dir->c_str());
    }
    return true;
}

// Whether `path` is a regular file that can be opened for reading (no
// symlink followed).
bool OpensForReading(const std::string& path)
{
    int fd = OpenFileNoFollow(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

// The path of the filter table in `dir`: the existing file in whatever
// case it is stored, else a new one with the template. "" when neither.
std::string OpenOrCreateFilterFile(const std::string& dir, const char* fileName)
{
    std::string stored;
    if (FindFileNoCase(dir.c_str(), fileName, &stored)) {
        std::string path = dir + stored;
        return OpensForReading(path) ? path : "";
    }
    std::string path = dir + fileName;
    return PublishFile(path.c_str(), kFilterFileTemplate, false, kUserFileMode) ? path : "";
}

} // namespace

void ExploreMailDirectory(const UserToolSelection& selection)
{
    std::string dir;
    if (!SelectedMailDirectory(selection, &dir)) {
        return;
    }
    if (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    DWORD error = dir.empty() ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : OpenFileBrowser(dir);
    if (error == ERROR_PATH_NOT_FOUND) {
        ManagerMessageBox(kPathNotFound, kExploreCaption);
    } else if (error != 0) {
        ShowLaunchFailure("The file browser could not be started (%lu).", error);
    }
}

void EditFilterFile(const UserToolSelection& selection, const char* fileName)
{
    // The commands name the two tables; nothing else may leave the directory.
    if (!fileName || !*fileName || std::strchr(fileName, '/') || !std::strcmp(fileName, ".") ||
        !std::strcmp(fileName, "..")) {
        return;
    }
    std::string dir;
    if (!SelectedMailDirectory(selection, &dir)) {
        return;
    }
    std::string path = dir.empty() ? "" : OpenOrCreateFilterFile(dir, fileName);
    if (path.empty()) {
        ManagerMessageBox(kPathNotFound, kExploreCaption);
        return;
    }
    DWORD error = OpenTextEditor(path);
    if (error != 0) {
        ShowLaunchFailure("The text editor could not be started (%lu).", error);
    }
}
