// The right pane's account commands and the routing of its keys, clicks
// and commands by the selected node's kind.
#pragma once
#include "manager/core/session.h"

void OnAddUser(ManagerSession& s);
void OnDeleteUser(ManagerSession& s);
void OnUpdateUser(ManagerSession& s);
// The account dialog's OK check (the limits of its fields).
bool CheckAccountDialog(const AccountDialogValues& values);

enum class ListKey { Insert, Delete, Enter, Other };
void OnListKeyDown(ManagerSession& s, ListKey key);
void OnListDblClk(ManagerSession& s);
// Runs a command of the Account menu (ids of commands.h) when enabled.
void RunAccountCommand(ManagerSession& s, int id);
