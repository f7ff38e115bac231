// The document's domain commands (add, delete, update), the tree's in-place
// rename and the set-up command, with the domain dialog's checks.
#pragma once
#include <string>

#include "manager/core/session.h"

// The document's construction: the set-up (not forced), then the keys the
// manager writes below.
void ConstructDocument(ManagerSession& s);
void OnAccountMode(ManagerSession& s);
void OnAddDomain(ManagerSession& s);
void OnDeleteDomain(ManagerSession& s);
void OnUpdateDomain(ManagerSession& s);
void RenameDomain(ManagerSession& s, const std::string* text);
// The domain dialog's OK check (name and limit).
bool CheckDomainDialog(const DomainDialogValues& values);
