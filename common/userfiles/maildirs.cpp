// Creating, moving and deleting a whole mailbox directory for the account
// commands of the manager.
#include <vector>

#include "common/userfiles/userfilepaths.h"
#include "common/userfiles/userfiles.h"
#include "platform/files/files.h"

void CreateMailDirectory(const char* user)
{
    std::string dir = UserMailDir(user);
    // Only an absolute path is a place of its own; a relative one would
    // land below whatever directory the program runs in.
    if (dir.empty() || dir.front() != '/') {
        return;
    }
    CreateDirectoryTree(dir.c_str(), kMailboxDirMode);
}

int MoveMailDirectory(const char* oldUser, const char* newUser)
{
    std::string from = UserMailDir(oldUser);
    std::string to = UserMailDir(newUser);
    // One directory for both (a home form whose home stays): moving it into
    // itself and removing it would take the new account's mailbox away.
    if (from.empty() || to.empty() || from == to) {
        return FALSE;
    }
    std::vector<FileEntry> entries;
    if (ListDirectory(from.c_str(), "*.*", &entries)) {
        for (const FileEntry& e : entries) {
            MoveFileEx((from + e.name).c_str(), (to + e.name).c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
        }
    }
    return RemoveDirectory(from.c_str());
}

int DeleteMailDirectory(const char* user)
{
    std::string dir = UserMailDir(user);
    if (dir.empty()) {
        return FALSE;
    }
    std::vector<FileEntry> entries;
    if (ListDirectory(dir.c_str(), "*.*", &entries)) {
        for (const FileEntry& e : entries) {
            if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                DeleteFile((dir + e.name).c_str());
            }
        }
    }
    return RemoveDirectory(dir.c_str());
}
