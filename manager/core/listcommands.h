// The mailing-list commands of the "MList" node: add and update through
// the list dialog (session.listDialog), delete with the list's keys.
#pragma once
#include <string>

#include "common/listrecord/listsettings.h"
#include "manager/core/session.h"

void OnAddMList(ManagerSession& s);
void OnUpdateMList(ManagerSession& s);
void OnDeleteMList(ManagerSession& s);
