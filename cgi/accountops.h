// The account operations of the user CGI: join (A), query (Q), password
// change (P), leave (D) and forwarding (F), each choosing its page.
#pragma once
#include <string>

#include "cgi/form.h"
#include "cgi/sitedir.h"

// Each returns the page to send; lines of the account functions are
// appended to `out`.
std::string JoinAccount(CgiForm& form, const CgiSite& site, std::string& out);   // A
std::string QueryAccount(CgiForm& form);                                         // Q
std::string ChangePassword(CgiForm& form, const CgiSite& site);                  // P
std::string LeaveAccount(CgiForm& form, const CgiSite& site);                    // D
std::string SetForwarding(CgiForm& form);                                        // F

// 1 when the account name and password may be joined, else 0 with
// form.error set to the first reason.
int CheckJoinData(CgiForm& form);
// The comma-separated groups of `group` that are the mail group or a local
// domain (any case), in order, others dropped.
std::string FilterJoinGroups(const std::string& group);

// NetUserAdd of a MailUser account without home directory, its full name,
// and its joins of `groups` (comma-separated); a failed join deletes the
// account again. 0, or the status (87 and others with a line in `out`).
unsigned long AddWinUser(const std::string& fullName, const std::string& user, const std::string& password,
                         const std::string& groups, std::string& out);

// One line "[<RFC 822 date>], <id>\n" appended to "user<action>.log" of
// the site (one write, O_APPEND, 0640, no symlink followed).
void WriteUserLog(const CgiSite& site, const char* action, const std::string& id);
// The control file of `forward`, `datadiscard`, `definedata`, `datasize`
// and `discard`; "" for an empty `forward`.
std::string ForwardControlText(const CgiForm& form);
// "" when `forward` is one plain address, else the reason shown.
std::string CheckForwardAddress(const std::string& forward);
// Whether `datasize` is 1-10 digits no greater than 2147483647.
bool DatasizeValid(const std::string& datasize);
// Whether a join must not take `id`: "postmaster" or the PostMaster local
// part (any case), or a name whose home or mailbox directory exists.
bool JoinNameReserved(const std::string& id);
// Writes the control file of the form (or removes it for an empty
// `forward`) in the mailbox directory of `id`; an account without one
// gets nothing. False when the file could not be written.
bool WriteForwardControl(const CgiForm& form);
