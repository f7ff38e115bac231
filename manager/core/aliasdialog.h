// The alias dialog "Aliases" as the core sees it: the two texts in and
// out. The front end runs the focus-loss warnings (CheckAliasName,
// CheckAliasAddress of common/namecheck) itself.
#pragma once
#include <string>

#include "manager/core/managerui.h"

struct AliasDialogValues {
    std::string alias;  // "Aliases": local part (may hold "*"), optionally "@" and a domain
    std::string target; // "Address"
};

class AliasDialogPort {
public:
    virtual ~AliasDialogPort() = default;
    // True for OK (values updated); `check` runs on OK and keeps the dialog
    // open while it answers false.
    virtual bool Run(AliasDialogValues& values, const DialogCheck<AliasDialogValues>& check) = 0;
};
