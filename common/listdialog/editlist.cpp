// EditMailingList: one list through the dialog and into its key.
#include "common/editreg/registryroot.h"
#include "common/listdialog/listdialog.h"
#include "platform/registry/registry.h"

namespace {

// A new list's record: the editor defaults, the divisions the delivery
// agent's.
CListSettings NewListSettings()
{
    ListRegistryRecord r;
    r.MaxDivide = RegReadDwordRoot(nullptr, DELIVERY_AGENT_KEY, "MaxDivide", 0);
    r.DomainDivide = RegReadDwordRoot(nullptr, DELIVERY_AGENT_KEY, "DomainDivide", 2);
    return ListSettingsFromRegistry(r);
}

} // namespace

std::string EditMailingList(ListDialogPort& port, MessagePort& messages, const std::string& listName,
                            MemberRule memberRule)
{
    CListSettings stored = listName.empty() ? NewListSettings() : ReadListSettings(ListKeyPath(listName).c_str());
    ListDialog dialog(port, messages, listName, stored, memberRule);
    if (!port.Run(dialog) || dialog.values.name.empty()) {
        return "";
    }
    const std::string& name = dialog.values.name;
    if (name != listName) {
        // Makes the list key with it; the path is longer than the value
        // writers' buffer, so not through RegEnsureKey.
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, (ListKeyPath(name) + "\\Members").c_str(), 0, nullptr, 0, KEY_WRITE,
                           nullptr, &key, &disposition) == ERROR_SUCCESS) {
            RegCloseKey(key);
        }
    }
    WriteListSettings(dialog.Result(), ListKeyPath(name).c_str());
    return name;
}
