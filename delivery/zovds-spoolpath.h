// The spool directory of the delivery agent from the stored MailSpoolDir:
// leading %NAME% references expanded (%SystemRoot% is the root), "\" as
// "/", one "/" at the end and no doubled "/".
#pragma once
#include <string>

// The expanded spool into `spool`. An empty value, or the Windows default
// "%SystemRoot%\SYSTEM32\ZOV\MAIL", gives the shared default spool below
// the root. False, with the reason in `error`, for a reference to a
// variable that is not set or a leading "%" without its closing one.
bool ExpandMailSpoolDir(const std::string& stored, std::string* spool, std::string* error);
