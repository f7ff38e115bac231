// One run of the control panel: the message boxes and the account-mode
// form of the suite, the context of the sheet and the hooks of its start.
#pragma once
#include "control/core/startup.h"
#include "manager/ui/accountmodeform.h"
#include "manager/ui/qtmessageport.h"

class PanelApp {
public:
    // Installs the Qt boxes under the caption "ZovControl".
    PanelApp();
    ~PanelApp();
    PanelApp(const PanelApp&) = delete;
    PanelApp& operator=(const PanelApp&) = delete;

    PanelContext& Context() { return context_; }
    // The sheet run and the registration (tests replace them).
    StartupHooks& Hooks() { return hooks_; }
    // InitInstance: account mode, registration question, sheet.
    void Run();

private:
    QtMessagePort port_;
    QtAccountModeDialog accountMode_;
    PanelContext context_;
    StartupHooks hooks_;
};

// The modal sheet of the page table. With ZOV_CONTROL_SHEET_DUMP=1 it
// prints its caption and tabs once up and closes as Cancel would.
void RunPanelSheet(PanelContext& context);
