// The per-user password file(s): the account's mail password in scrambled
// form, read by the access servers for APOP and CRAM-MD5 and by the SMTP
// receiver for AUTH.
#include "common/userfiles/userfilepaths.h"
#include "common/userfiles/userfiles.h"

void WritePasswordFile(const char* user, const char* password, ScrambleClock clock, bool lineEnd)
{
    PasswordFileNames names = ReadPasswordFileNames();
    std::string dir = UserMailDir(user);
    if (dir.empty()) {
        return;
    }
    std::string scrambled = EncodeScrambledText(password ? password : "", clock);
    if (lineEnd) {
        scrambled += '\n';
    }
    WriteUserFile(dir, names.first, scrambled);
    if (!names.same) {
        WriteUserFile(dir, names.second, scrambled);
    }
}

void DeletePasswordFile(const char* user)
{
    PasswordFileNames names = ReadPasswordFileNames();
    std::string dir = UserMailDir(user);
    RemoveUserFile(dir, names.first);
    if (!names.same) {
        RemoveUserFile(dir, names.second);
    }
}
