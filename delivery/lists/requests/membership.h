// Membership of the list a request acts on: the look-up of its key, the
// member test, adding and removing member keys and the member list of
// LIST. List words and addresses are checked before they reach a key path.
#pragma once
#include "delivery/lists/requests/journal.h"

#include <string>
#include <vector>

// "SOFTWARE\KAVRO\NQT\Lists\<name>".
std::string ListKeyPath(const std::string& name);

// Whether `address` is a list's address or request address (its local
// part too when its domain is local or missing): mail for it would come
// back to the lists, so it becomes no member and gets no Journal.
bool IsListAddress(const std::string& address);

// The key name of the list `name`: the name when its key exists, else the
// name cut at "@" when that key exists; empty for no list (or a name that
// is no valid list word).
std::string ResolveListName(const std::string& name);

// -1 no such list or no address, 0 not a member, 1 member, 2 (only with
// forJoin) an address that cannot be a member. `listName` is cut at "@"
// when no key of the full name exists; `matches`, when given, gets the
// member keys whose address (the bracketed part of "Name <addr>") is
// `address` without regard to case.
int CheckListMembership(int forJoin, std::string* listName, const std::string& address,
                        std::vector<std::string>* matches = nullptr);

// Creates the member key `address` below the list's opened Members key.
bool AddListMember(const std::string& listName, const std::string& address);
// Deletes the member keys `members` of the list.
bool RemoveListMembers(const std::string& listName, const std::vector<std::string>& members);

// One line per member key name, then "\nIt was %ld in amount.\n"; the
// number of members written.
long WriteMemberList(Journal* journal, const std::string& listName);
