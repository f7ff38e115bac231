// Reading the delivery agent's settings once at start, in the order the
// derived values need: Timeout before max passes, SendMaxRetryTime before
// SendOtherTime, DomainNamesAreLocal before PostMaster.
#include "delivery/zovds/settings.h"

#include "common/mailboxdir/mailboxdir.h"
#include "common/regvalue/regvalue.h"
#include "platform/base/asciicase.h"
#include "platform/base/root.h"
#include "platform/dataprotect/dataprotect.h"

#include <cstring>

namespace {

// Buffer sizes of the texts; a longer stored value reads as the default.
constexpr DWORD kAuthModeSize = 64;
constexpr DWORD kAuthIdSize = 64;
// Compared with the password's length after unprotecting. A longer password is dropped whole by
// ReadAuthPassword, not cut to fit.
constexpr DWORD kAuthPassChars = 63;     // the password once unprotected
constexpr DWORD kAuthPassBlobSize = 256; // room for the protected form of 63 characters
constexpr DWORD kGatewaySize = 256;
constexpr DWORD kImagePathSize = 256;
constexpr DWORD kSpoolDirSize = 128;
constexpr DWORD kMailGroupSize = 128;
// Serves twice in ReadNameList: as the room for the registry read and as the limit of the scan
// over the names.
constexpr DWORD kLocalDomainsSize = 16384;
constexpr DWORD kPostMasterSize = 256;
constexpr DWORD kMailInCopySize = 4096;
constexpr DWORD kDefaultCodeSize = 32;
constexpr DWORD kNameServerSize = 1025;

// The buffer starts out zeroed, so stored data that lacks the closing empty name still ends at the
// untouched bytes behind it. Without a stored value the default "" gives an empty list.
std::vector<std::string> ReadNameList(const char* key, const char* name, DWORD size)
{
    std::vector<char> buffer(size);
    RegReadString(key, name, "", buffer.data(), size);
    return ParseNameList(buffer.data(), size);
}

// The stored SMTPAUTHPass: a protected blob is unprotected; a value without
// the protection header is the plain text written before protection
// existed. A blob that does not unprotect gives no password.
std::string ReadAuthPassword()
{
    std::vector<char> buffer(kAuthPassBlobSize);
    DWORD count = RegReadString(kAgentKey, "SMTPAUTHPass", "", buffer.data(), kAuthPassBlobSize);
    // The blob is binary and may hold NUL bytes, so it is taken by the returned count and not by
    // strlen. A count above the buffer size is treated as 0, which keeps the copy inside the
    // buffer.
    std::string stored(buffer.data(), count <= kAuthPassBlobSize ? count : 0);
    std::string plain;
    if (IsProtectedBlob(stored)) {
        if (!UnprotectData(stored, plain)) {
            return "";
        }
    } else {
        plain.assign(buffer.data(), strnlen(buffer.data(), kAuthPassBlobSize));
    }
    // Unprotected data can carry a terminator or more bytes behind it. Cutting at the first NUL
    // makes the length test below count the password's own characters only.
    plain.resize(strnlen(plain.c_str(), plain.size()));
    return plain.size() <= kAuthPassChars ? plain : "";
}

} // namespace

// Walks from name to name by length plus one. For "a\0b\0\0" with size 5, pos goes 0, 2, 4 and the
// NUL at 4 ends the list with two names. A last name without its NUL is bounded by strnlen; pos
// then lands past size and the loop ends before reading there.
std::vector<std::string> ParseNameList(const char* buffer, size_t size)
{
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < size && buffer[pos] != '\0') {
        size_t len = strnlen(buffer + pos, size - pos);
        names.emplace_back(buffer + pos, len);
        pos += len + 1;
    }
    return names;
}

void LoadDeliveryAgentSettings(DeliveryAgentSettings& s)
{
    // Starts from the defaults, so nothing of an earlier load survives. This also resets SpoolDir
    // and QueueDir, which PrepareSpool has to fill again after each load.
    s = DeliveryAgentSettings();

    s.Timeout = RegReadDwordLegacy(kLegacyParametersKey, kAgentParametersKey, "Timeout", 120);
    // The interval and the retry arithmetic divide by it.
    if (s.Timeout < 1) {
        // A stored 0 becomes 120 here, before MaxPasses divides by it further down.
        s.Timeout = 120;
    }
    s.PortNo = RegReadDwordLegacy(kLegacyParametersKey, kAgentParametersKey, "PortNo", 25);
    s.MailOutlogEnabled = RegReadDwordLegacy(kLegacyParametersKey, kAgentParametersKey, "MailOutlogEnabled", 0);

    s.SendRefusalTime = RegReadDword(kAgentKey, "SendRefusalTime", 9);
    s.SendMaxRetryTime = RegReadDword(kAgentKey, "SendMaxRetryTime", 8);
    // The default follows the value just read: 8 hours give 24, a stored 4 gives 12. A stored
    // SendOtherTime is taken as it is.
    s.SendOtherTime = RegReadDword(kAgentKey, "SendOtherTime", 3 * s.SendMaxRetryTime);
    s.RetryRule = RegReadDword(kAgentKey, "RetryRule", 1);
    s.ESMTP = RegReadDword(kAgentKey, "ESMTP", 0);
    // Folded to upper case because the AUTH switches below search for upper-case names; a stored
    // "login" would otherwise switch nothing on.
    s.SMTPAUTHMode = FoldUpper(RegReadText(kAgentKey, "SMTPAUTHMode", "", kAuthModeSize));
    s.SMTPAUTHId = RegReadText(kAgentKey, "SMTPAUTHId", "", kAuthIdSize);
    s.SMTPAUTHPass = ReadAuthPassword();
    // The value that StoreSendGateway writes. It is read only during a load, so a host stored
    // while the service runs takes effect at the next start.
    s.SendGateway = RegReadText(kAgentKey, "SendGateway", "", kGatewaySize);
    s.MailForward = RegReadDword(kAgentKey, "MailForward", 0);
    // 0 makes StartPass run the pass inside the main loop, which hears no doorbell until the pass
    // returns; other values give the pass a thread.
    s.ThreadType = RegReadDword(kAgentKey, "ThreadType", 1);
    s.MaxThread = RegReadDword(kAgentKey, "MaxThread", 1);
    s.SenderlogEnabled = RegReadDword(kAgentKey, "SenderlogEnabled", 0);
    s.SendDataBufferSize = RegReadDword(kAgentKey, "SendDataBufferSize", 0);
    s.SendDataTimeout = RegReadDword(kAgentKey, "SendDataTimeout", 1200);
    s.RecvDataTimeout = RegReadDword(kAgentKey, "RecvDataTimeout", 1200);
    s.GetRCPWait = RegReadDword(kAgentKey, "GetRCPWait", 10);
    s.MaxDivide = RegReadDword(kAgentKey, "MaxDivide", 0);
    s.DomainDivide = RegReadDword(kAgentKey, "DomainDivide", 2);
    s.ServerType = RegReadDword(kAgentKey, "ServerType", 0);
    s.ImagePath = RegReadText(kAgentKey, "ImagePath", "", kImagePathSize);

    // Empty reads as the default; the spool expansion maps it.
    s.MailSpoolDir = RegReadText(kSuiteKey, "MailSpoolDir", "", kSpoolDirSize);
    // Fills the global MailInBoxDir, so it must run before the copy on the next line.
    // LoadMembership and Membership work the same way.
    LoadMailboxTemplate();
    s.MailInBoxDir = MailInBoxDir;
    LoadMembership();
    s.Membership = Membership;
    s.MailGroup = RegReadText(kSuiteKey, "MailGroup", "NQTUsers", kMailGroupSize);
    s.DomainNamesAreLocal = ReadNameList(kSuiteKey, "DomainNamesAreLocal", kLocalDomainsSize);
    s.PostMaster = RegReadText(kSuiteKey, "PostMaster", "administrator", kPostMasterSize);
    // The default above does not cover a value stored as empty text. Without this the next step
    // could build an address with nothing before the "@".
    if (s.PostMaster.empty()) {
        s.PostMaster = "administrator";
    }
    if (s.PostMaster.find('@') == std::string::npos && !s.DomainNamesAreLocal.empty()) {
        s.PostMaster += "@" + s.DomainNamesAreLocal.front();
    }
    s.LocalFailuresToPostmaster = RegReadDword(kSuiteKey, "LocalFailuresToPostmaster", 0);
    s.CheckLocalDomainIP = RegReadDword(kSuiteKey, "CheckLocalDomainIP", 1);
    s.AddressFamily = RegReadDword(kSuiteKey, "AddressFamily", 0);
    s.AutoCreateInboxDir = RegReadDword(kSuiteKey, "AutoCreateInboxDir", 0);
    s.MailInCopy = ReadNameList(kSuiteKey, "MailInCopy", kMailInCopySize);
    s.MailInMaxSize = RegReadDword(kSuiteKey, "MailInMaxSize", 0);
    s.MailInBoxSize = RegReadDword(kSuiteKey, "MailInBoxSize", 0);
    s.LastMsgId = RegReadDword(kSuiteKey, "LastMsgId", 0);

    // PrepareSpool turns VirusCheck and Announce into options of the spool tree, so both must be
    // loaded before the tree is made.
    s.VirusCheck = RegReadDword(kReceiverKey, "VirusCheck", 0);
    s.Announce = RegReadDword(kReceiverKey, "Announce", 0);
    s.Received = RegReadDword(kReceiverKey, "Received", 20);
    s.AnnLimit = RegReadDword(kReceiverKey, "AnnLimit", 1);
    s.Trace = RegReadDword(kReceiverKey, "Trace", 0);
    s.DefaultCode = RegReadText(kReceiverKey, "DefaultCode", "us-ascii", kDefaultCodeSize);
    // Keeps the text before the first space. Without a space, find gives npos and substr returns
    // the whole text.
    s.DefaultCode = s.DefaultCode.substr(0, s.DefaultCode.find(' '));

    s.NameServer = RegReadText(kTcpipParametersKey, "NameServer", "", kNameServerSize);

    // Hours to seconds, divided by the pass interval and rounded down: 8 * 3600 / 120 = 240
    // passes.
    s.MaxPasses = s.SendMaxRetryTime * 3600 / s.Timeout;
    // Substring tests, so the separator between the names does not matter. "CRAM-MD5 LOGIN" sets
    // the first two switches and leaves AuthPlain off; an empty mode leaves all three off.
    s.AuthCramMd5 = s.SMTPAUTHMode.find("CRAM-MD5") != std::string::npos;
    s.AuthLogin = s.SMTPAUTHMode.find("LOGIN") != std::string::npos;
    s.AuthPlain = s.SMTPAUTHMode.find("PLAIN") != std::string::npos;
    // gateway.dat and the other program files live in the layer's program
    // directory, wherever the executable itself is installed.
    s.ProgramDir = ZovPath("etc/zov/");
}

// Fills the same shared object that ServiceStart passes to the other overload by reference.
void LoadDeliveryAgentSettings() { LoadDeliveryAgentSettings(AgentSettings()); }
