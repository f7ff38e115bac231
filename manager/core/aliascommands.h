// The aliases of the account view: the registry side (key moves, the next
// number, storing a new alias) and the add, update and delete commands of
// an "Ailases" node. Boxes have the caption "account".
#pragma once
#include <cstdio>
#include <string>

#include "manager/core/aliasdialog.h"
#include "manager/core/session.h"

// Moves each alias key whose name is shorter than eight characters to the
// eight-digit name of its number when that is free and not 0, else to the
// number above the highest; the new key is made with the old one's values
// whole before the old one goes, all in one batch (all moved or none).
// False when the batch failed.
bool MoveShortAliasKeys();
// The number of a new alias (max(highest, count) + 1); false when there is
// none to give (see NextAliasNumber) or the Aliases key cannot be made.
bool NextAliasKeyNumber(unsigned long* number);
// Stores an alias under `number` ("%08lu"), key and both values at once;
// false when the store failed.
bool StoreAlias(unsigned long number, const std::string& alias, const std::string& target);
// NextAliasKeyNumber then StoreAlias; the new key name on success.
bool WriteAlias(std::string* keyName, const std::string& alias, const std::string& target);

// The alias rows of the domain `domain` from enumeration index *position
// on, at most 100 keys a call (see GetAliasesList of accountloader.h).
void LoadAliasChunk(const std::string& domain, const std::string& kind, ManagerDocument& doc, FILE* exportFile,
                    int* position, int* count, int* total, int* more);

// The dialog's OK check: each text at most 255 bytes and without control
// characters (either would be stored as typed and reach the delivery
// agent's mapping).
bool CheckAliasDialog(const AliasDialogValues& values);
// The dialog for the alias of `keyName` (the last row of that key), or for
// a new alias with "". Both texts non-empty on OK: stored, the row set.
void EditAlias(ManagerSession& s, const std::string& keyName);
void OnAddAlias(ManagerSession& s);
// EditAlias for each selected row in turn, then the row redrawn.
void OnUpdateAliases(ManagerSession& s);
// After "Deletion OK?", each selected alias's key; a key that cannot be
// deleted keeps its row and is reported.
void OnDeleteAliases(ManagerSession& s);
