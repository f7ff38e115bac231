// The set-up dialog's group list: the local groups of the controller of the
// PDC typed, or of the local machine.
#include <algorithm>
#include <cstring>

#include "common/accountmode/accountmode.h"
#include "platform/accounts/accounts.h"
#include "platform/base/asciicase.h"

namespace {

constexpr DWORD kGroupListBytes = 65536;
constexpr size_t kMaxListedGroupBytes = 255;

// The order of a sorted combo box: without case, then by bytes so that the
// order is total.
bool ComboOrder(const std::string& a, const std::string& b)
{
    std::string fa = FoldUpper(a), fb = FoldUpper(b);
    return fa != fb ? fa < fb : a < b;
}

} // namespace

namespace {

std::vector<std::string> GroupsOf(const std::string& pdc, bool reportMissingPdc)
{
    std::string server;
    if (!pdc.empty()) {
        LPBYTE dc = nullptr;
        if (NetGetAnyDCName(nullptr, pdc.c_str(), &dc) == 0 && dc) {
            server = reinterpret_cast<const char*>(dc);
        } else if (reportMissingPdc) {
            ManagerMessageBox("PDC not found.", kAccountModeCaption, MB_OK);
        }
        NetApiBufferFree(dc);
    }

    std::vector<std::string> groups;
    LPBYTE buf = nullptr;
    DWORD read = 0, total = 0;
    NET_API_STATUS status = NetLocalGroupEnum(server.empty() ? nullptr : server.c_str(), 0, &buf, kGroupListBytes,
                                              &read, &total, nullptr);
    if ((status == 0 || status == ERROR_MORE_DATA) && buf) {
        auto* info = reinterpret_cast<LOCALGROUP_INFO_0*>(buf);
        for (DWORD i = 0; i < read; ++i) {
            const char* name = info[i].lgrpi0_name ? info[i].lgrpi0_name : "";
            groups.emplace_back(name, strnlen(name, kMaxListedGroupBytes));
        }
    }
    NetApiBufferFree(buf);
    std::sort(groups.begin(), groups.end(), ComboOrder);
    return groups;
}

} // namespace

std::vector<std::string> FillGroupList(const std::string& pdc)
{
    return GroupsOf(pdc, true);
}

std::vector<std::string> LocalGroupsOf(const std::string& pdc)
{
    return GroupsOf(pdc, false);
}
