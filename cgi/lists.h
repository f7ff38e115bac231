// Mailing-list administration of the user CGI (mode L): the list modes
// create, delete, set up and pick lists in the Lists hive.
#pragma once
#include <string>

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
