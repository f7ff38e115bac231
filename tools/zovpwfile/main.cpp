// zovpwfile set|delete USER: writes or removes the per-user password
// file(s) of a mail account, the scrambled copy of its password that APOP,
// CRAM-MD5 and the SMTP receiver's AUTH read, by the account manager's own
// writer. The password is the first line of standard input and must be the
// account's own (APOP logs the account on with it). Exit 0 done, 1 failed,
// 2 usage.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/editreg/registryroot.h"
#include "common/mailboxdir/mailboxdir.h"
#include "common/userfiles/userfiles.h"
#include "common/winaccount/winaccount.h"
#include "platform/base/errortext.h"
#include "tools/zovpwfile/readback.h"

namespace {

const char kUsage[] =
    "usage: zovpwfile set USER      password: first line of standard input\n"
    "       zovpwfile delete USER\n";

int Usage(const std::string& why)
{
    std::fprintf(stderr, "zovpwfile: %s\n%s", why.c_str(), kUsage);
    return 2;
}

int Fail(const std::string& why)
{
    std::fprintf(stderr, "zovpwfile: %s\n", why.c_str());
    return 1;
}

std::string ErrorText(DWORD code)
{
    const char* text = SystemMessageText(code);
    std::string t = text ? text : "";
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) {
        t.pop_back();
    }
    return "error " + std::to_string(code) + (t.empty() ? "." : ": " + t);
}

// The account's mailbox directory, from the controller Membership names;
// "" after a message when the account is unknown or has none.
std::string MailboxOf(const std::string& user)
{
    char membership[kMembershipSize];
    RegReadStringRoot(nullptr, MAILBOX_SETTINGS_KEY, "Membership", "", membership, sizeof membership);
    std::string home;
    DWORD code = GetWinUserHomeDir(membership, user.c_str(), &home);
    if (code != 0) {
        Fail(user + ": " + ErrorText(code));
        return {};
    }
    std::string dir;
    ExpandMailboxDirFromRegistry(user.c_str(), &dir);
    if (dir.empty()) {
        Fail(user + " has no mailbox directory (an account without a home directory).");
    }
    return dir;
}

// The password files as the servers name them: the receiver's, then the
// POP3 server's when it differs.
std::vector<std::string> FileNames()
{
    PasswordFileNames names = ReadPasswordFileNames();
    std::vector<std::string> files{names.first};
    if (!names.same) {
        files.push_back(names.second);
    }
    return files;
}

int Set(const std::string& user)
{
    std::string password;
    if (!std::getline(std::cin, password)) {
        return Usage("no password on standard input");
    }
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.empty()) {
        return Usage("an empty password never logs on");
    }
    // A longer one would be cut by the reader (or, with a lucky key, read
    // back whole by chance).
    if (password.size() > MaxFilePasswordChars()) {
        return Usage("a password of more than " + std::to_string(MaxFilePasswordChars()) +
                     " characters does not fit the password file");
    }
    std::string dir = MailboxOf(user);
    if (dir.empty()) {
        return 1;
    }
    CreateMailDirectory(user.c_str());
    WritePasswordFile(user.c_str(), password.c_str());
    // The writer reports nothing: what counts is that the servers read the
    // password back.
    for (const std::string& file : FileNames()) {
        std::string got;
        if (!ReadPasswordBack(dir, file, &got)) {
            return Fail("the password file " + dir + file + " could not be written.");
        }
        if (got != password) {
            return Fail("the password file " + dir + file + " does not read back as written.");
        }
    }
    return 0;
}

int Delete(const std::string& user)
{
    std::string dir = MailboxOf(user);
    if (dir.empty()) {
        return 1;
    }
    DeletePasswordFile(user.c_str());
    for (const std::string& file : FileNames()) {
        std::string got;
        if (ReadPasswordBack(dir, file, &got)) {
            return Fail("the password file " + dir + file + " could not be removed.");
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (argc != 3) {
        return Usage(argc < 3 ? "missing argument" : "too many arguments");
    }
    std::string verb = argv[1], user = argv[2];
    if (user.empty()) {
        return Usage("empty user name");
    }
    if (verb == "set") {
        return Set(user);
    }
    if (verb == "delete") {
        return Delete(user);
    }
    return Usage("unknown command " + verb);
}
