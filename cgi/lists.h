// Mailing-list administration of the user CGI (mode L): the list modes
// create, delete, set up and pick lists in the Lists hive.
#pragma once
#include <string>
#include <vector>

#include "cgi/form.h"
#include "cgi/sitedir.h"

// Each returns the page to send ("" for none).
std::string ListAdd(CgiForm& form, const CgiSite& site);      // LA
std::string ListDelete(CgiForm& form, const CgiSite& site);   // LD
std::string ListSetup(CgiForm& form, const CgiSite& site);    // LS
std::string ListChoose(CgiForm& form, const CgiSite& site);   // LL

// The values of the list form.mlname into the form's list fields.
void ReadListSettings(CgiForm& form);
// The form's list fields into the list form.mlname, then its member lines.
void WriteListSettings(const CgiForm& form);
// 1 when `name` (without a "-request" ending of a name over 8 characters)
// is a list as "<name>@<group>" for one of the comma-separated `groups`,
// or bare; else 0.
int IsMailingList(const std::string& name, const std::string& groups);

// The texts of the list pages' "<!--error-->".
constexpr const char kListNameText[] = "The list name is invalid.";
constexpr const char kListNameTakenText[] = "The list name is taken.";
constexpr const char kListPasswordNeededText[] = "Enter a list password.";
constexpr const char kListHasNoPasswordText[] = "The list has no password.";
constexpr const char kListPasswordWrongText[] = "The list password is wrong.";
constexpr const char kNewListPasswordText[] = "The new list passwords differ.";
constexpr const char kMemberLineText[] = "A member line is invalid.";
constexpr const char kNoSuchListText[] = "The list does not exist.";

// "" when LA may create a list of this name, else kListNameText: 1 to
// kMaxListNameChars characters of 32-126 without any of "/\[];:|=,+*?<>,
// not only dots or blanks, at most one "@" with text on both sides.
std::string ListNameRefusal(const std::string& name);
// Whether `name` can name a list key at all (not empty, no "\", no control
// character): the rule of the modes that only open lists.
bool ListNameOpens(const std::string& name);
// Whether a new list's local part would take an account's mail: an
// account of that name, or a name the join refuses (its default home or
// mailbox directory exists, "postmaster", the PostMaster local part).
bool ListNameReserved(const std::string& localPart);
// "" when `typed` equals the list's stored ListPassword (as text), else
// the refusal; an empty stored password never matches.
std::string ListPasswordRefusal(const std::string& listName, const std::string& typed);
// The non-empty lines of `members` (cut at LF); false when a line holds a
// "\" or a control character or is longer than 255 characters.
bool MemberLines(const std::string& members, std::vector<std::string>* lines);
