// The mailing-list commands of the "MList" node: add and update through
// the list dialog (session.listDialog), delete with the list's keys.
#pragma once
#include <string>

#include "manager/core/session.h"

void OnAddMList(ManagerSession& s);
void OnUpdateMList(ManagerSession& s);
void OnDeleteMList(ManagerSession& s);

// Deletes the list's key with its Members and member keys, deepest first,
// in one registry transaction: all of it or nothing. ERROR_SUCCESS, or
// the error that kept the list.
long DeleteListKeys(const std::string& listName);
