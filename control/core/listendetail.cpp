// The listen dialog model and the ListenIP codec: rows kept in stored
// order, each entry an address literal, one blank and a port, so that
// nothing the panel stores can make a server fail its start.
#include "control/core/listendetail.h"

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

const ListenDetailKind kSmtpDetail{"DETAILS(SMTP)", kZovrsKey, "25"};
const ListenDetailKind kPop3Detail{"DETAILS(POP3)", kZovpop3dKey, "110"};
const ListenDetailKind kImap4Detail{"DETAILS(IMAP4)", kZovimap4dKey, "143"};

namespace {

constexpr DWORD kAcceptLimitHigh = 2147483647;

// The address of a valid row in binary form, for comparing spellings such
// as "::1" and "0:0::1".
std::string AddressBytes(const std::string& text)
{
    in6_addr a6{};
    if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
        return std::string(reinterpret_cast<const char*>(&a6), sizeof a6);
    }
    in_addr a4{};
    if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
        return std::string(reinterpret_cast<const char*>(&a4), sizeof a4);
    }
    return text;
}

void Refuse(const std::string& why)
{
    ManagerMessageBox(why, "", MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

int LoadListenIP(const char* key, const char* defaultPort, std::vector<ListenRow>& rows)
{
    char buffer[kListenIPBuffer + 1] = {};
    DWORD count = RegReadStringRoot(nullptr, key, "ListenIP", "", buffer, kListenIPBuffer);
    if (count < kListenIPBuffer) {
        std::memset(buffer + count, 0, sizeof buffer - count);
    }
    int added = 0;
    for (const char* entry = buffer; *entry && entry < buffer + kListenIPBuffer; entry += std::strlen(entry) + 1) {
        std::string text(entry);
        size_t blank = text.find(' ');
        if (blank == std::string::npos) {
            rows.push_back({text, defaultPort});
        } else {
            rows.push_back({text.substr(0, blank), text.substr(blank + 1)});
        }
        ++added;
    }
    return added;
}

std::string ListenIPBytes(const std::vector<ListenRow>& rows)
{
    std::string bytes;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) {
            bytes += '\0';
        }
        bytes += rows[i].address + " " + rows[i].port;
    }
    return bytes;
}

std::string CheckListenRow(const ListenRow& row)
{
    in_addr a4{};
    in6_addr a6{};
    const bool embedded = row.address.find('\0') != std::string::npos;
    const bool v4 = !embedded && inet_pton(AF_INET, row.address.c_str(), &a4) == 1;
    const bool v6 = !embedded && inet_pton(AF_INET6, row.address.c_str(), &a6) == 1;
    if (!v4 && !v6) {
        return "ListenIP: \"" + row.address + "\" is not an IPv4 or IPv6 address";
    }
    // The servers take an entry with a "." for IPv4.
    if (v6 && row.address.find('.') != std::string::npos) {
        return "ListenIP: \"" + row.address + "\": write an IPv6 address in hexadecimal only";
    }
    DWORD port = 0;
    std::string error;
    if (!ParsePanelNumber(row.port, "ListenIP port", 1, 65535, &port, &error)) {
        return error;
    }
    return "";
}

std::string CheckListenRows(const std::vector<ListenRow>& rows)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string why = CheckListenRow(rows[i]);
        if (!why.empty()) {
            return why;
        }
        // A second socket on the same address and port fails the start.
        for (size_t j = 0; j < i; ++j) {
            if (AddressBytes(rows[j].address) == AddressBytes(rows[i].address) &&
                std::stoul(rows[j].port) == std::stoul(rows[i].port)) {
                return "ListenIP: \"" + rows[i].address + " " + rows[i].port + "\" is already in the list";
            }
        }
    }
    if (ListenIPBytes(rows).size() > kListenIPLimit) {
        return "ListenIP: at most " + std::to_string(kListenIPLimit) + " bytes";
    }
    return "";
}

bool SaveListenIP(const char* key, const std::vector<ListenRow>& rows, std::string* error)
{
    std::string why = CheckListenRows(rows);
    if (!why.empty()) {
        if (error) {
            *error = why;
        }
        return false;
    }
    std::string bytes = ListenIPBytes(rows);
    RegWriteValueRoot(nullptr, key, "ListenIP", bytes.data(), static_cast<DWORD>(bytes.size()), REG_MULTI_SZ);
    return true;
}

void CListenDetailDlg::Load()
{
    values_ = ListenDetailValues();
    values_.acceptLimit = std::to_string(RegReadDwordRoot(nullptr, kind_.key, "AcceptLimit", 0));
    DWORD mode = RegReadDwordRoot(nullptr, kind_.key, "ListenMode", 0);
    values_.listenMode = mode <= 1 ? static_cast<int>(mode) : -1;
    LoadListenIP(kind_.key, kind_.defaultPort, values_.rows);
}

bool CListenDetailDlg::OnAddListenAddress()
{
    if (values_.address.empty()) {
        return false;
    }
    ListenRow row{values_.address, values_.port.empty() ? kind_.defaultPort : values_.port};
    std::string why = CheckListenRow(row);
    if (why.empty()) {
        row.port = std::to_string(std::stoul(row.port)); // "0110" is stored as 110
        std::vector<ListenRow> next = values_.rows;
        next.push_back(row);
        why = CheckListenRows(next);
    }
    if (!why.empty()) {
        Refuse(why);
        return false;
    }
    values_.rows.push_back(row);
    values_.address.clear();
    values_.port.clear();
    return true;
}

bool CListenDetailDlg::OnDeleteListenAddress()
{
    const int count = static_cast<int>(values_.rows.size());
    int row = values_.addressSelection;
    if (row < 0 || row >= count) {
        row = values_.portSelection;
    }
    if (row < 0 || row >= count) {
        return false;
    }
    values_.address = values_.rows[row].address;
    values_.port = values_.rows[row].port;
    values_.rows.erase(values_.rows.begin() + row);
    values_.addressSelection = -1;
    values_.portSelection = -1;
    return true;
}

bool CListenDetailDlg::CheckOK()
{
    DWORD limit = 0;
    std::string why;
    if (!ParsePanelNumber(values_.acceptLimit, "AcceptLimit", 0, kAcceptLimitHigh, &limit, &why)) {
        Refuse(why);
        return false;
    }
    why = CheckListenRows(values_.rows);
    if (why.empty() && values_.listenMode != 0 && values_.rows.empty()) {
        // A server told to listen on the list's addresses alone, with none,
        // cannot start.
        why = "ListenIP: \"Replies to list's addresses.\" needs at least one address";
    }
    if (!why.empty()) {
        Refuse(why);
        return false;
    }
    return true;
}

bool CListenDetailDlg::OnOK()
{
    DWORD limit = 0;
    if (!ParsePanelNumber(values_.acceptLimit, "AcceptLimit", 0, kAcceptLimitHigh, &limit, nullptr) ||
        !CheckListenRows(values_.rows).empty() || (values_.listenMode != 0 && values_.rows.empty())) {
        return false;
    }
    RegWriteDwordRoot(nullptr, kind_.key, "AcceptLimit", limit);
    RegWriteDwordRoot(nullptr, kind_.key, "ListenMode", values_.listenMode == 0 ? 0 : 1);
    return SaveListenIP(kind_.key, values_.rows, nullptr);
}

void RunListenDetail(const ListenDetailKind& kind, ListenDialog& dialog)
{
    CListenDetailDlg model(kind);
    model.Load();
    if (dialog.Run(model)) {
        model.OnOK();
    }
}
