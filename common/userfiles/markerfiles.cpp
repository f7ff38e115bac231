// The marker and setting files of a mailbox directory: "$offpop3",
// "$offimap4", "$Shared" and "size.ctl".
#include <string>

#include "common/userfiles/userfilepaths.h"
#include "common/userfiles/userfiles.h"

namespace {

// Each setter resolves the mailbox directory first, then either writes a file whose presence or
// text carries the setting, or removes that file to clear it. An empty directory needs no check
// here, because WriteUserFile and RemoveUserFile do nothing for one.
void SetMarker(const char* user, const char* name, int off)
{
    std::string dir = UserMailDir(user);
    if (off) {
        WriteUserFile(dir, name, "");
    } else {
        RemoveUserFile(dir, name);
    }
}

} // namespace

void SetPop3Off(const char* user, int off)
{
    SetMarker(user, kPop3OffFile, off);
}

void SetImap4Off(const char* user, int off)
{
    SetMarker(user, kImap4OffFile, off);
}

void WriteSharedFile(const char* user, const char* folder, int writable)
{
    std::string dir = UserMailDir(user);
    // The folder decides before writable is looked at: folder "" with writable 1 still removes the
    // file.
    if (!folder || !*folder) {
        RemoveUserFile(dir, kSharedFile);
        return;
    }
    std::string text = folder;
    if (writable) {
        text += " w";
    }
    WriteUserFile(dir, kSharedFile, text);
}

void WriteSizeControl(const char* user, unsigned limit)
{
    std::string dir = UserMailDir(user);
    if (limit == 0) {
        RemoveUserFile(dir, kSizeControlFile);
        return;
    }
    WriteUserFile(dir, kSizeControlFile, std::to_string(limit));
}
