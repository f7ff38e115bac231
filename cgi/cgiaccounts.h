// The account functions the user CGI runs on the local account store, and
// the suite settings they depend on.
#pragma once
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

// MailGroup (one group, default "NQTUsers"), the local domains of
// DomainNamesAreLocal, and the local part of PostMaster.
std::string CgiMailGroup();
std::vector<std::string> CgiLocalDomains();
std::string CgiPostMasterLocalPart();

// The comma-separated names of `groups`, each exactly as written.
std::vector<std::string> SplitNames(const std::string& groups);

// The member count of the local group on the controller of Membership (the
// local machine when there is none): the total, also when the list is
// longer than one answer; 0 on any other failure.
DWORD CountLocalGroupMembers(const std::string& group);
// 0 when the account exists on the local machine.
NET_API_STATUS WinUserExists(const std::string& user);
NET_API_STATUS DeleteWinUser(const std::string& user);
NET_API_STATUS ChangeWinUserPassword(const std::string& user, const std::string& oldPassword,
                                     const std::string& newPassword);
// Whether one of the account's local groups is MailGroup (exact, as the
// delivery agent tests it).
bool IsMailGroupMember(const std::string& user);
// Whether `password` is the account's: a batch logon that succeeds or is
// refused only for want of the batch right.
bool PasswordProven(const std::string& user, const std::string& password);

// Holds run/zov/cgi-join.lock exclusively while it lives, so that two joins
// cannot both pass an account limit.
class JoinLock {
public:
    JoinLock();
    ~JoinLock();
    JoinLock(const JoinLock&) = delete;
    JoinLock& operator=(const JoinLock&) = delete;

private:
    int fd_ = -1;
};
