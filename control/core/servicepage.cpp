// The Service page: service rows, ports, AUTH policy, threads, APOP, VRFY.
#include "control/core/servicepage.h"

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"

namespace {

constexpr const char* kLegacyPortKeys[kServiceRows] = {kSmtprcvParameters, kSmtpdlvParameters, kPop3dParameters,
                                                       kImap4dParameters};
constexpr const char* kOwnPortKeys[kServiceRows] = {kZovrsParameters, kZovdsParameters, kZovpop3dParameters,
                                                    kZovimap4dParameters};

} // namespace

const std::array<const char*, 8>& SmtpAuthModes()
{
    static const std::array<const char*, 8> modes = {
        "NO", "PLAIN", "LOGIN", "CRAM-MD5", "PLAIN LOGIN", "PLAIN CRAM-MD5", "LOGIN CRAM-MD5", "PLAIN LOGIN CRAM-MD5",
    };
    return modes;
}

CService::CService(PanelContext& context, std::function<void(int row)> details)
    : details_(std::move(details)), control_(context.programDir),
      loadedAuthOnly_(context.settings.SMTPAUTHOnly)
{
    const PanelSettings& s = context.settings;
    authMode = s.SMTPAUTHMode;
    // A stored policy outside the three radios checks none.
    authOnly = s.SMTPAUTHOnly <= 2 ? static_cast<int>(s.SMTPAUTHOnly) : -1;
    vrfy = s.Vrfy != 0;
    ports = {std::to_string(s.ReceiverPort), std::to_string(s.DeliveryPort), std::to_string(s.Pop3Port),
             std::to_string(s.Imap4Port)};
    multiThread = s.ThreadType != 0;
    maxThread = std::to_string(s.MaxThread);
    exclusiveApop = s.ExclusiveAPOP != 0;
}

void CService::OnInitDialog()
{
    for (ServiceRowView& r : rows) {
        r.firstEnabled = r.stopEnabled = r.removeEnabled = false;
    }
    for (int row = 0; row < kServiceRows; ++row) {
        RefreshServiceState(row);
    }
    threadEnabled = multiThread;
}

void CService::OnSetActive()
{
    for (int row = 0; row < kServiceRows; ++row) {
        rows[row].label = ServiceRowAt(row).service;
    }
    multiThreadLabel = std::string("Multi thread of ") + ServiceRowAt(1).service;
}

int CService::RefreshServiceState(int row)
{
    rows[row].state = control_.QueryState(ServiceRowAt(row).service);
    ShowRow(row);
    return rows[row].state;
}

void CService::ShowRow(int row)
{
    ServiceRowView& r = rows[row];
    bool known = r.state != kServiceAbsent;
    r.firstText = known ? "Start" : "Add";
    r.firstEnabled = r.state == kServiceStopped || !known;
    r.stopEnabled = r.state == kServiceRunning;
    r.removeEnabled = r.state == kServiceStopped;
    r.portEnabled = known;
}

void CService::OnStart(int row)
{
    rows[row].state = control_.StartOrAdd(row);
    ShowRow(row);
}

void CService::OnStop(int row)
{
    rows[row].state = control_.StopServiceByName(row, ServiceRowAt(row).service);
    ShowRow(row);
}

void CService::OnRemove(int row)
{
    rows[row].state = control_.RemoveServiceByName(row, ServiceRowAt(row).service);
    ShowRow(row);
}

void CService::OnDetails(int row)
{
    if (details_) {
        details_(row);
    }
}

void CService::OnMultiThread(bool on)
{
    multiThread = on;
    threadEnabled = on;
}

bool CService::CheckApply()
{
    std::string error = CheckPanelText(*LookUpPanelValue(kZovrsKey, "SMTPAUTHMode"), authMode);
    DWORD number = 0;
    for (int row = 0; row < kServiceRows && error.empty(); ++row) {
        std::string field = std::string(ServiceRowAt(row).service) + " Port";
        ParsePanelNumber(ports[row], field.c_str(), 1, 65535, &number, &error);
    }
    if (error.empty()) {
        ParsePanelNumber(maxThread, "Thread", 1, kMaxThreadLimit, &number, &error);
    }
    if (!error.empty()) {
        ManagerMessageBox(error, "", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

void CService::OnApply()
{
    DWORD port[kServiceRows] = {};
    DWORD threads = 1;
    for (int row = 0; row < kServiceRows; ++row) {
        ParsePanelNumber(ports[row], "Port", 1, 65535, &port[row], nullptr);
    }
    ParsePanelNumber(maxThread, "Thread", 1, kMaxThreadLimit, &threads, nullptr);

    // No radio checked keeps the stored policy.
    RegWriteDwordRoot(nullptr, kZovrsKey, "SMTPAUTHOnly", authOnly >= 0 ? static_cast<DWORD>(authOnly) : loadedAuthOnly_);
    WritePanelText(kZovrsKey, "SMTPAUTHMode", authMode, nullptr);
    // Legacy keys first: the services take the legacy value unless it is
    // the default.
    for (int row = 0; row < kServiceRows; ++row) {
        RegWriteDwordRoot(nullptr, kLegacyPortKeys[row], "PortNo", port[row]);
    }
    for (int row = 0; row < kServiceRows; ++row) {
        RegWriteDwordRoot(nullptr, kOwnPortKeys[row], "PortNo", port[row]);
    }
    RegWriteDwordRoot(nullptr, kZovdsKey, "MaxThread", threads);
    RegWriteDwordRoot(nullptr, kZovdsKey, "ThreadType", multiThread ? 1 : 0);
    RegWriteDwordRoot(nullptr, kZovpop3dParameters, "ExclusiveAPOP", exclusiveApop ? 1 : 0);
    RegWriteDwordRoot(nullptr, kNqtKey, "Vrfy", vrfy ? 1 : 0);
}
