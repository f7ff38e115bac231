// A scripted alias dialog for the core's tests (see fakeui.h's scripts).
#pragma once
#include "manager/core/aliasdialog.h"
#include "manager/core/tests/fakeui.h"

class FakeAliasDialog : public AliasDialogPort {
public:
    DialogScript<AliasDialogValues> script;
    bool Run(AliasDialogValues& values, const DialogCheck<AliasDialogValues>& check) override
    {
        return script.Run(values, check);
    }
    // Answers OK with these texts.
    void Type(const std::string& alias, const std::string& target)
    {
        script.answers.push_back([alias, target](AliasDialogValues& v) {
            v.alias = alias;
            v.target = target;
            return true;
        });
    }
};
