// The delivery agent's settings dump; labels keep their fixed padding, so
// administrators can compare dumps of different versions line by line.
#include "delivery/zovds/dump.h"

#include "common/servicehost/filelimit.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/spooltree.h"

#include <cstdarg>
#include <cstdio>

namespace {

void Add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    out += FormatTextV(format, args);
    va_end(args);
}

const char* OnOff(DWORD value) { return value ? "on" : "off"; }

const char* OrNull(const std::string& text) { return text.empty() ? "(null)" : text.c_str(); }

const char* IpVersion(DWORD family)
{
    switch (family) {
    case 1:
        return "IPv6";
    case 2:
        return "IPv4/6";
    default:
        return "IPv4";
    }
}

void AddList(std::string& out, const char* label, const std::vector<std::string>& names)
{
    out += label;
    for (const std::string& name : names) {
        Add(out, " \"%s\"", name.c_str());
    }
    out += "\n";
}

} // namespace

std::string FormatSettingsDump(const DeliveryAgentSettings& s)
{
    std::string out;
    out += "---- regestry ----\n";
    Add(out, "Membership          %s\n", s.Membership.empty() ? "workgroup" : s.Membership.c_str());
    Add(out, "Host IP version     %s\n", IpVersion(s.AddressFamily));
    Add(out, "ESMTP               %s\n", OnOff(s.ESMTP));
    Add(out, "SMTP AUTH           %s\n", s.SMTPAUTHMode.empty() ? "No" : s.SMTPAUTHMode.c_str());
    Add(out, "SMTP AUTH ID        %s\n", OrNull(s.SMTPAUTHId));
    Add(out, "SMTP AUTH PASS      %s\n", s.SMTPAUTHPass.empty() ? "(null)" : "**********");
    Add(out, "Resending interval  %d(s)\n", static_cast<int>(s.Timeout));
    Add(out, "Resending rule      %s\n", s.RetryRule ? "multiple" : "constant");
    Add(out, "Resending refusal   %d(times)\n", static_cast<int>(s.SendRefusalTime));
    Add(out, "Resending abnormal  %d(h)\n", static_cast<int>(s.SendMaxRetryTime));
    Add(out, "Resending non-res   %d(h)\n", static_cast<int>(s.SendOtherTime));
    out += "Send socket buff    ";
    if (static_cast<int>(s.SendDataBufferSize) < 1) {
        out += "default\n";
    } else {
        Add(out, "%d\n", static_cast<int>(s.SendDataBufferSize));
    }
    Add(out, "Send Data Timer     %s %d(s)\n", OnOff(s.SendDataTimeout), static_cast<int>(s.SendDataTimeout));
    Add(out, "Recv Data Timer     %s %d(s)\n", OnOff(s.RecvDataTimeout), static_cast<int>(s.RecvDataTimeout));
    Add(out, "SMTP Gateway        %s\n", s.SendGateway.c_str());
    Add(out, "Fowarding all mail to SMTP Gateway  %s\n", OnOff(s.MailForward));
    Add(out, "Postmaster          %s\n", s.PostMaster.c_str());
    Add(out, "Fail reports        %s\n", OnOff(s.LocalFailuresToPostmaster));
    Add(out, "Smtp Port           %d\n", static_cast<int>(s.PortNo));
    Add(out, "MailGroup           \"%s\"\n", s.MailGroup.c_str());
    AddList(out, "LocalDomain List ", s.DomainNamesAreLocal);
    AddList(out, "Carbon Copy List ", s.MailInCopy);
    if (s.ThreadType != 0) {
        Add(out, "Thread Type         %s=%d\n", "multi", static_cast<int>(s.MaxThread));
    } else {
        Add(out, "Thread Type         %s=%d\n", "single", 1);
    }
    Add(out, "ML max of divide    %d\n", static_cast<int>(s.MaxDivide));
    Add(out, "domain of divide    %d\n", static_cast<int>(s.DomainDivide));
    Add(out, "MailInMaxSize       %d\n", static_cast<int>(s.MailInMaxSize));
    Add(out, "MailInBoxSize       %d\n", static_cast<int>(s.MailInBoxSize));
    Add(out, "ReceivedHeader      %d\n", static_cast<int>(s.Received));
    Add(out, "LastMsgId           %010lu\n", static_cast<unsigned long>(s.LastMsgId));
    Add(out, "MailQueueDir        %s\n", kIncomingDir);
    Add(out, "MailSpoolDir        %s\n", s.SpoolDir.c_str());
    Add(out, "MailBoxDir          %s\n", s.MailInBoxDir.c_str());
    Add(out, "Program Path        %s\n", s.ProgramDir.c_str());
    Add(out, "NameServer          %s\n", s.NameServer.c_str());
    Add(out, "OutLog              %s\n", OnOff(s.MailOutlogEnabled));
    out += "SenderLog           ";
    if (s.SenderlogEnabled == 0) {
        out += "off\n";
    } else {
        Add(out, "Level %d\n", static_cast<int>(s.SenderlogEnabled));
    }
    out += "-------------------\n";
    return out;
}

void PrintSettingsDump(const DeliveryAgentSettings& settings)
{
    // The process's open-file limit is no setting of the store: it goes
    // last, inside the block.
    std::string dump = FormatSettingsDump(settings);
    const std::string end = "-------------------\n";
    dump.insert(dump.size() - end.size(), FileLimitDumpLine());
    std::fputs(dump.c_str(), stdout);
    std::fflush(stdout);
}
