// The Logging page: six switches written legacy key first, and the copy
// list kept within what every reader of MailInCopy takes.
#include "control/core/logpage.h"

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"

namespace {

constexpr const char kCopyListName[] = "MailInCopy";

// Bytes of the stored run: each name with its NUL.
size_t RunBytes(const std::vector<std::string>& list)
{
    size_t bytes = 0;
    for (const std::string& name : list) {
        bytes += name.size() + 1;
    }
    return bytes;
}

std::string CopyListTooLong()
{
    return std::string(kCopyListName) + ": at most " + std::to_string(kCopyListBuffer - 1) + " bytes";
}

void Refuse(const std::string& text) { ManagerMessageBox(text, "", MB_OK | MB_ICONEXCLAMATION); }

DWORD Switch(bool on) { return on ? 1 : 0; }

} // namespace

void CLog::OnInitDialog()
{
    const PanelSettings& s = context_.settings;
    mailInlog = s.MailInlogEnabled != 0;
    mailOutlog = s.MailOutlogEnabled != 0;
    pop3Log = s.Pop3LogEnabled != 0;
    imap4Log = s.Imap4LogEnabled != 0;
    acceptlog = s.AcceptlogEnabled != 0;
    senderlog = s.SenderlogEnabled != 0;
    // Only here: a list the user emptied stays empty for the next showing.
    copyList.clear();
    loadedCount = LoadMultiStringList(kNqtKey, kCopyListName, copyList, kCopyListBuffer);
}

bool CLog::CheckApply()
{
    if (RunBytes(copyList) >= kCopyListBuffer) {
        Refuse(CopyListTooLong());
        return false;
    }
    return true;
}

void CLog::OnApply()
{
    RegWriteDwordRoot(nullptr, kSmtprcvParameters, "MailInlogEnabled", Switch(mailInlog));
    RegWriteDwordRoot(nullptr, kSmtpdlvParameters, "MailOutlogEnabled", Switch(mailOutlog));
    RegWriteDwordRoot(nullptr, kPop3dParameters, "Pop3LogEnabled", Switch(pop3Log));
    RegWriteDwordRoot(nullptr, kZovrsParameters, "MailInlogEnabled", Switch(mailInlog));
    RegWriteDwordRoot(nullptr, kZovdsParameters, "MailOutlogEnabled", Switch(mailOutlog));
    RegWriteDwordRoot(nullptr, kZovpop3dParameters, "Pop3LogEnabled", Switch(pop3Log));
    RegWriteDwordRoot(nullptr, kZovrsKey, "AcceptlogEnabled", Switch(acceptlog));
    RegWriteDwordRoot(nullptr, kZovdsKey, "SenderlogEnabled", Switch(senderlog));
    WriteLegacyFirst(kImap4dParameters, kZovimap4dParameters, "Imap4LogEnabled", Switch(imap4Log));
    SaveMultiStringList(kNqtKey, kCopyListName, copyList, kCopyListBuffer);
}

void CLog::OnCopyAddressSelChange(int index)
{
    selected = index >= 0 && static_cast<size_t>(index) < copyList.size() ? index : -1;
    if (selected >= 0) {
        copyAddress = copyList[static_cast<size_t>(selected)];
    }
}

bool CLog::OnAddCopyAddress()
{
    if (copyAddress.empty()) {
        return false;
    }
    if (copyAddress.size() > kCopyAddressLimit) {
        Refuse("Copy address: at most " + std::to_string(kCopyAddressLimit) + " characters");
        return false;
    }
    for (unsigned char c : copyAddress) {
        if (c < 0x20 || c == 0x7f) {
            Refuse("Copy address: It has an invalid character.");
            return false;
        }
    }
    if (RunBytes(copyList) + copyAddress.size() + 1 >= kCopyListBuffer) {
        Refuse(CopyListTooLong());
        return false;
    }
    InsertSortedName(copyList, copyAddress);
    copyAddress.clear();
    selected = -1;
    return true;
}

void CLog::OnDeleteCopyAddress()
{
    if (selected < 0 || static_cast<size_t>(selected) >= copyList.size()) {
        return;
    }
    copyList.erase(copyList.begin() + selected);
    selected = -1;
}
