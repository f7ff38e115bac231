// The control panel's start, from the suite key to the sheet's end.
#include "control/core/startup.h"

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "common/winaccount/winaccount.h"
#include "control/core/aboutpage.h"
#include "control/core/settings.h"
#include "platform/base/module.h"
#include "platform/service/service.h"
#include "platform/shell/shell.h"

namespace {

constexpr unsigned kWarning = MB_ICONEXCLAMATION;

// The account manager beside the panel, by its absolute path so that no
// search path can put another program in its place; a failed start is
// silent.
void StartAccountManager(const PanelContext& context, const StartupHooks& hooks)
{
    std::string program = context.programDir + "/" + kManagerProgram;
    if (hooks.launch) {
        hooks.launch(program, {});
    } else {
        LaunchProgram(program, {});
    }
}

bool HasLocalDomain()
{
    std::vector<std::string> names;
    return LoadMultiStringList(kNqtKey, "DomainNamesAreLocal", names, kDomainListAtStart) > 0;
}

} // namespace

BOOL InitInstance(PanelContext& context, AccountModeDialog& dialog, const StartupHooks& hooks)
{
    RegEnsureKey(nullptr, kNqtKey);
    SelectUserManager(context, dialog);
    if (!IsReceiverRegistered()) {
        if (ManagerMessageBox(kRegisterQuestion, "", MB_YESNO | kWarning) != IDYES) {
            ManagerMessageBox(kStoppedExecution, "", MB_OK | kWarning);
            return FALSE;
        }
        if (hooks.registerAllServices) {
            hooks.registerAllServices();
        }
    }
    BuildPropertySheet(context, hooks);
    return FALSE;
}

void SelectUserManager(PanelContext& context, AccountModeDialog& dialog)
{
    // The default group is made on the local machine (an empty membership),
    // whatever domain the dialog then names; the right's grant is silent.
    AccountModeRules rules;
    rules.storeExportForm = false;
    rules.reportGrantFailure = false;
    AccountMode mode = SetupAccountMode(0, "", dialog, rules);
    context.userManager = 1;
    context.membership = mode.membership;
    context.mailGroup = mode.mailGroup;
}

NET_API_STATUS CreateMailGroup(const char* membership, const char* group, const char* comment)
{
    return AddLocalGroup(membership, group, comment);
}

int IsReceiverRegistered()
{
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        return 1;
    }
    SC_HANDLE service = OpenService(manager, "ZOVRS", SERVICE_ALL_ACCESS);
    int registered = service ? 1 : 0;
    if (service) {
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return registered;
}

void BuildPropertySheet(PanelContext& context, const StartupHooks& hooks)
{
    // Made with the pages but never added: it loads and writes nothing.
    CAutoFile autoFile(context);
    for (const char* key : {kNqtKey, "SOFTWARE\\KAVRO\\NQT\\Aliases", "SOFTWARE\\KAVRO\\NQT\\Lists",
                            "SOFTWARE\\ZOV\\NQT\\Domain", "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber"}) {
        RegEnsureKey(nullptr, key);
    }
    RegWriteDwordRoot(nullptr, kNqtKey, "AutoCreateInboxDir", 1);
    LoadPanelSettings(context.settings);

    bool localDomain = HasLocalDomain();
    if (localDomain && context.settings.AccountManager != 0) {
        StartAccountManager(context, hooks);
    }
    if (hooks.runSheet) {
        hooks.runSheet(context);
    }
    // The switch as the sheet left it: what its last OK or Apply stored
    // (Cancel keeps the loaded one).
    if (!localDomain && RegReadDwordRoot(nullptr, kNqtKey, "AccountManager", 1) != 0) {
        StartAccountManager(context, hooks);
    }
}

std::string PanelProgramDir()
{
    char path[4096];
    DWORD n = GetModuleFileName(nullptr, path, sizeof path);
    std::string dir(path, n);
    size_t slash = dir.rfind('/');
    return slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
}

