// The checks of the names typed for accounts, mailing lists and aliases: one
// rule over three character sets, its messages shown through a MessagePort
// under the caption "account". The account check decides; the list and alias
// checks run when their field loses the focus and only warn.
#pragma once
#include "common/winaccount/messageport.h"

#include <string_view>

constexpr const char kNameCheckCaption[] = "account";

// Which characters a name may not hold besides those outside codes 32-126.
enum class NameSet { Account, List, Alias };

// The refused characters of `set`.
std::string_view RefusedNameChars(NameSet set);

// The rule: shows its messages through `port` in order and tells whether the
// text passes.
bool CheckNameText(std::string_view text, NameSet set, MessagePort& port);

// 1 when the account name may be stored, else 0.
int ValidateAccountName(std::string_view text, MessagePort& port);

// Focus-loss warnings of the list and alias dialogs.
void CheckListName(std::string_view text, MessagePort& port);
void CheckAliasName(std::string_view text, MessagePort& port);
void CheckAliasAddress(std::string_view text, MessagePort& port);
