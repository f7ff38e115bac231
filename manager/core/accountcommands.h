// The right pane's account commands and the routing of its keys, clicks
// and commands by the selected node's kind.
#pragma once
#include "manager/core/session.h"

// Each acts on the domain of the selected "User" node ("Select domain."
// with a domain itself selected); boxes have the caption "account".
//
// Add: the domain's account limit (before the dialog), the dialog, a
// mailing list of the name, the row table, the name rule, a blank
// password, a row of the name in any case, an account of the name stored
// in another spelling; then the store. An account stored in the same
// spelling is taken into the domain, its password file written only when
// the typed password is its own; any other failure of the store shows
// "The account could not be added (%lu)." and nothing more is done.
void OnAddUser(ManagerSession& s);
// After "Deletion OK?", each selected row: an account that another
// domain's group holds too only leaves this domain's group; any other
// loses its whole mailbox tree (no symlink followed) and then its account.
void OnDeleteUser(ManagerSession& s);
// The dialog for each selected row in turn; "**********" leaves the
// password alone. A changed name or home moves the mailbox when its path
// changes; the AUTH box on again asks for the password to file.
void OnUpdateUser(ManagerSession& s);
// The account dialog's OK check: at most 20, 14, 30, 50 and 63 characters
// for account, password, full name, home and domain ("Enter no more than
// %d characters."), a box limit of 0 to 4294967295 ("Enter a number from 0
// to 4294967295.").
bool CheckAccountDialog(const AccountDialogValues& values);

// The account's spelling in the store; false when it has none.
bool StoredSpelling(const std::string& membership, const std::string& account, std::string* stored);
// Whether `password` is the existing account's own: a batch logon with it
// succeeds, or fails only for want of the batch right.
bool PasswordOpensAccount(const std::string& membership, const std::string& account, const std::string& password);

enum class ListKey { Insert, Delete, Enter, Other };
void OnListKeyDown(ManagerSession& s, ListKey key);
void OnListDblClk(ManagerSession& s);
// Runs a command of the Account menu (ids of commands.h) when enabled.
void RunAccountCommand(ManagerSession& s, int id);
