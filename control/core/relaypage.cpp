// The Relay page: three numbers of the NQT key and three table editors.
#include "control/core/relaypage.h"

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/tableeditor.h"

void CRelay::OnInitDialog()
{
    mailInMaxSize = std::to_string(context_.settings.MailInMaxSize);
    mailInBoxSize = std::to_string(context_.settings.MailInBoxSize);
    rcptMaximum = std::to_string(context_.settings.RCPTMaximum);
}

bool CRelay::Parse(bool showBox)
{
    struct Edit {
        const std::string& text;
        const char* field;
        DWORD* value;
    };
    for (const Edit& e : {Edit{mailInMaxSize, "MailInMaxSize", &maxSize_},
                          Edit{mailInBoxSize, "MailInBoxSize", &boxSize_}, Edit{rcptMaximum, "RCPTMaximum", &rcpt_}}) {
        std::string error;
        if (!ParsePanelNumber(e.text, e.field, 0, 0xFFFFFFFFu, e.value, &error)) {
            if (showBox) {
                ManagerMessageBox(error, "", MB_OK | MB_ICONEXCLAMATION);
            }
            return false;
        }
    }
    return true;
}

bool CRelay::CheckApply() { return Parse(true); }

void CRelay::OnApply()
{
    if (!Parse(false)) {
        return;
    }
    RegWriteDwordRoot(nullptr, kNqtKey, "MailInMaxSize", maxSize_);
    RegWriteDwordRoot(nullptr, kNqtKey, "MailInBoxSize", boxSize_);
    RegWriteDwordRoot(nullptr, kNqtKey, "RCPTMaximum", rcpt_);
}

void CRelay::OnSettingTable() { EditRelayTable(); }

void CRelay::OnOrdbTable() { EditOrdbTable(); }

void CRelay::OnOrdbPassTable() { EditOrdbPassTable(); }
