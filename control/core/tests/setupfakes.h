// A scripted "Detail" dialog for the Domain page's tests: each opening takes
// scripts from a queue (a script edits the values and says OK or Cancel; a
// refused OK takes the next script, as a person trying again would).
#pragma once
#include "control/core/domaindetail.h"
#include "manager/core/tests/fakeui.h"

class FakeDomainDetailDialog : public DomainDetailDialog {
public:
    DialogScript<DomainDetailValues> script;

    bool Run(DomainDetailValues& values, const DomainDetailCheck& check) override { return script.Run(values, check); }
};
