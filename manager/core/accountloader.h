// The row loaders of the three kind nodes (one chunk a call) and the
// account loader's trace file.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "common/userfiles/userfiles.h"
#include "manager/core/document.h"

// Appends the accounts of the domain of "User" slot `slot` to the rows (or,
// with `exportFile`, writes their export lines). Returns the status of the
// last member enumeration.
int GetWinUserList(int slot, ManagerDocument& doc, FILE* exportFile, int* position, int* count, int* total,
                   int* more);
// 1 when `account` is in the group `*domain` (no case) among its dotted
// groups, or in no dotted group at all (then `*domain` becomes ""), as the
// delivery agent decides; every group of the account is read. 0 for an
// account in no group or one the store cannot answer for.
int IsUserInDomainGroup(const char* controller, std::string* domain, const char* account);
// Every local group of `account` on `controller` ("" the local machine),
// indirect ones included; the store's status (0 when `groups` is filled).
int GetAccountLocalGroups(const char* controller, const char* account, std::vector<std::string>* groups);
// Appends `text` and "\n" to manager.log in the current directory (the
// program's etc/zov), one write a line, a new file 0640; a file that
// cannot be opened is skipped.
void WriteManagerLog(const char* text);

// The export line of an account row: ten tab-separated fields (name,
// "**********" in place of the password, full name, domain, home, the two
// password files "1"/"0", the box limit, POP3 and IMAP4 "1" allowed or
// "0" off) and a line feed. No password ever leaves through it.
std::string AccountExportLine(const CAccountRecord& row);

// The mailing lists of the domain of "MList" slot `slot`.
int GetMailingListRows(int slot, ManagerDocument& doc, FILE* exportFile, int* position, int* count, int* total,
                       int* more);
// The aliases of the domain of "Ailases" slot `slot`: at most 100 keys a
// call from enumeration index *position (short key names moved first, at
// position 0), rows of the aliases of that domain or without "@", or with
// `exportFile` their "alias\ttarget\n" lines.
int GetAliasesList(int slot, ManagerDocument& doc, FILE* exportFile, int* position, int* count, int* total,
                   int* more);

using RowLoader = int (*)(int, ManagerDocument&, FILE*, int*, int*, int*, int*);
// The loader of a kind text, or null.
RowLoader LoaderOfKind(const std::string& kind);

// A row's flag fields as the per-user files say.
void SetRowFlags(CAccountRecord& row, const UserFileState& state);
