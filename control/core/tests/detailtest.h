// Helpers of the detail dialogs' core tests: the panel's fixture with the
// services' parameter keys, and scripted fakes of the two dialog ports that
// act as a person would.
#pragma once
#include "control/core/servicedetails.h"
#include "control/core/tests/controltest.h"

#include <functional>
#include <string>
#include <vector>

// Runs `script` as the person at the dialog: it edits the values and
// presses the model's buttons, then answers OK (true) or Cancel. As the
// real dialog, OK closes only once the model's check passes; a refused OK
// is left by Cancel.
template <typename Port, typename Model>
class ScriptedDialog : public Port {
public:
    std::function<bool(Model&)> script;
    int runs = 0;

    bool Run(Model& dialog) override
    {
        ++runs;
        return script && script(dialog) && dialog.CheckOK();
    }
};

class FakeListenDialog : public ScriptedDialog<ListenDialog, CListenDetailDlg> {
public:
    std::vector<std::string> titles; // each run's title
    std::vector<ListenDetailValues> opened; // the values each run opened with

    bool Run(CListenDetailDlg& dialog) override
    {
        titles.push_back(dialog.Kind().title);
        opened.push_back(dialog.Values());
        return ScriptedDialog::Run(dialog);
    }
};

class FakeDeliveryDialog : public ScriptedDialog<DeliveryDialog, CDeliveryDetailDlg> {
public:
    std::vector<DeliveryDetailValues> opened;

    bool Run(CDeliveryDetailDlg& dialog) override
    {
        opened.push_back(dialog.Values());
        return ScriptedDialog::Run(dialog);
    }
};

class DetailTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        MakeServiceKeys();
        for (const char* k : {kZovdsParameters, kSmtpdlvParameters, kZovpop3dParameters, kZovimap4dParameters}) {
            RegEnsureKey(nullptr, k);
        }
    }

    // A dump of the whole registry, to show that nothing was written.
    static std::string Everything()
    {
        std::string dump = Zovreg({"export"});
        EXPECT_NE(dump.find("ZOVDS"), std::string::npos) << "zovreg export gave no tree";
        return dump;
    }
};
