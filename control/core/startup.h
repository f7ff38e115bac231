// The control panel's start: the suite key, the account mode, the
// receiver-registration question and the sheet with the account manager
// started before or after it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "common/accountmode/accountmode.h"
#include "control/core/page.h"
#include "platform/base/wintypes.h"

constexpr const char kPanelCaption[] = "ZovControl";
constexpr const char kSheetCaption[] = "ZOV Mail Control (Windows Account)";
constexpr const char kAccountModeTitle[] = "Management of account";
constexpr const char kRegisterQuestion[] =
    "SMTP Reciver isn't registered on the service.\nDoes it register for the service?";
constexpr const char kStoppedExecution[] = "It stopped execution.";
constexpr const char kManagerProgram[] = "zovmanager";

// What the start runs that lives elsewhere: the first run's registration
// of the four services, the modal sheet, and program launches
// (LaunchProgram unless set).
struct StartupHooks {
    std::function<void()> registerAllServices;
    std::function<void(PanelContext&)> runSheet;
    std::function<DWORD(const std::string& program, const std::vector<std::string>& args)> launch;
};

// The whole run: key, account mode, registration question, sheet. Always
// FALSE (the program ends when the sheet closes).
BOOL InitInstance(PanelContext& context, AccountModeDialog& dialog, const StartupHooks& hooks);

// Settles the account mode into the context: a stored UserManager (any
// value) asks nothing; else the dialog, its values (Escape: those it opened
// with) stored and the right granted to the group.
void SelectUserManager(PanelContext& context, AccountModeDialog& dialog);

// AddLocalGroup on the controller of `membership` (or the local machine).
NET_API_STATUS CreateMailGroup(const char* membership, const char* group, const char* comment);

// 1 when the service "ZOVRS" exists or the service manager cannot be
// opened with full access, else 0.
int IsReceiverRegistered();

// Steps 3-10 of the sheet's life: keys, AutoCreateInboxDir, the load, the
// account manager before the sheet (a local domain and the switch on) or
// after it (the switch as stored when the sheet closed).
void BuildPropertySheet(PanelContext& context, const StartupHooks& hooks);

// The directory of this program (GetModuleFileName up to its last "/").
std::string PanelProgramDir();

