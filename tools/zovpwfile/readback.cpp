// Reading a password file back through the access servers' own reader.
#include "tools/zovpwfile/readback.h"

#include "access/maildrop/logon.h"
#include "access/maildrop/settings.h"

size_t MaxFilePasswordChars() { return (kPasswordLineMax - 2) / 2; }

bool ReadPasswordBack(const std::string& dir, const std::string& file, std::string* password)
{
    SetMaildropSettings(g_maildropSettings.timeout, file.c_str(), nullptr);
    char out[kPasswordBufferSize];
    if (ReadPasswordFile(dir.c_str(), out) != 1) {
        return false;
    }
    *password = out;
    return true;
}
