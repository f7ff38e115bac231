// The spool directory from the stored MailSpoolDir, for the access servers
// and the delivery agent: leading %NAME% references expanded (%SystemRoot%
// is the root), "\" as "/", one "/" at the end and no doubled "/". An
// empty value, or the Windows default "%SystemRoot%\SYSTEM32\ZOV\MAIL",
// gives the root's var/spool/zov/mail/.
#pragma once
#include <string>

// What a reference that cannot be expanded does.
enum class SpoolReferences {
    kLenient, // an unset variable is empty; an unclosed "%" keeps the rest as it is
    kStrict,  // either fails, with the reason
};

// The expanded spool into `spool`. False only with kStrict, the reason then
// in `error`.
bool ExpandStoredSpoolDir(const std::string& stored, SpoolReferences references, std::string* spool,
                          std::string* error);

// The MailSpoolDir the control panel shows when none is stored; it expands
// to the same root's var/spool/zov/mail/.
constexpr const char kShownMailSpoolDir[] = "%SystemRoot%/var/spool/zov/mail";
