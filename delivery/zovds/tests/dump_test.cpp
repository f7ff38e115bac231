// The settings dump and the version banner, line by line.
#include "delivery/zovds/banner.h"
#include "delivery/zovds/dump.h"

#include <gtest/gtest.h>

namespace {

// Pins the dump of a freshly constructed settings object, without the registry or the loader. The
// whole text is compared, so a change to a label, its padding or spelling, or the order of lines
// must be made here too.
TEST(AgentDumpTest, DefaultSettings)
{
    DeliveryAgentSettings s;
    // These paths are normally filled in by the loader and PrepareSpool, so the test sets them by
    // hand.
    s.SpoolDir = "/r/var/spool/zov/mail/";
    // The full path is set here, yet the dump shows only "incoming/". EveryValueSet leaves
    // QueueDir alone and expects the same line.
    s.QueueDir = s.SpoolDir + "incoming/";
    s.MailInBoxDir = "%HOME%/INETMAIL/INBOX";
    s.ProgramDir = "/r/etc/zov/";
    // Empty values show in different ways: "No" for the AUTH mode, "(null)" for the id and
    // password, and nothing after the label for the gateway, the name servers and the two lists.
    // The 24 hours for non-res are the default of three times 8.
    EXPECT_EQ(FormatSettingsDump(s), "---- regestry ----\n"
                                     "Membership          workgroup\n"
                                     "Host IP version     IPv4\n"
                                     "ESMTP               off\n"
                                     "SMTP AUTH           No\n"
                                     "SMTP AUTH ID        (null)\n"
                                     "SMTP AUTH PASS      (null)\n"
                                     "Resending interval  120(s)\n"
                                     "Resending rule      multiple\n"
                                     "Resending refusal   9(times)\n"
                                     "Resending abnormal  8(h)\n"
                                     "Resending non-res   24(h)\n"
                                     "Send socket buff    default\n"
                                     "Send Data Timer     on 1200(s)\n"
                                     "Recv Data Timer     on 1200(s)\n"
                                     "SMTP Gateway        \n"
                                     "Fowarding all mail to SMTP Gateway  off\n"
                                     "Postmaster          administrator\n"
                                     "Fail reports        off\n"
                                     "Smtp Port           25\n"
                                     "MailGroup           \"NQTUsers\"\n"
                                     "LocalDomain List \n"
                                     "Carbon Copy List \n"
                                     "Thread Type         multi=1\n"
                                     "ML max of divide    0\n"
                                     "domain of divide    2\n"
                                     "MailInMaxSize       0\n"
                                     "MailInBoxSize       0\n"
                                     "ReceivedHeader      20\n"
                                     "LastMsgId           0000000000\n"
                                     "MailQueueDir        incoming/\n"
                                     "MailSpoolDir        /r/var/spool/zov/mail/\n"
                                     "MailBoxDir          %HOME%/INETMAIL/INBOX\n"
                                     "Program Path        /r/etc/zov/\n"
                                     "NameServer          \n"
                                     "OutLog              off\n"
                                     "SenderLog           off\n"
                                     "-------------------\n");
}

// Apart from the first and last line, only MailQueueDir and Program Path read as in
// DefaultSettings. A line that printed a fixed default instead of its field would therefore fail
// here.
TEST(AgentDumpTest, EveryValueSet)
{
    DeliveryAgentSettings s;
    s.Membership = "CORP";
    s.AddressFamily = 2;
    s.ESMTP = 1;
    s.SMTPAUTHMode = "CRAM-MD5 LOGIN";
    s.SMTPAUTHId = "relayuser";
    // Eleven characters, while the expected mask has ten stars, so the mask does not give away the
    // length.
    s.SMTPAUTHPass = "very secret";
    s.Timeout = 60;
    // 0 prints as "constant"; the default rule prints as "multiple".
    s.RetryRule = 0;
    s.SendRefusalTime = 3;
    s.SendMaxRetryTime = 4;
    // Deliberately not three times SendMaxRetryTime, which would be 12. The dump must print the
    // stored 48 and not derive the value again.
    s.SendOtherTime = 48;
    s.SendDataBufferSize = 8192;
    // A time-out of 0 prints as "off 0(s)", whereas the 30 below prints as "on 30(s)".
    s.SendDataTimeout = 0;
    s.RecvDataTimeout = 30;
    s.SendGateway = "relay.example";
    s.MailForward = 1;
    s.PostMaster = "pm@a.example";
    s.LocalFailuresToPostmaster = 1;
    s.PortNo = 2525;
    s.MailGroup = "mailers";
    // Two names show how a list is joined: the label ends in one space and each name adds a space
    // and its quotes. That is why two spaces precede the first name and an empty list leaves one
    // trailing space.
    s.DomainNamesAreLocal = {"a.example", "b.example"};
    s.MailInCopy = {"copy@a.example"};
    // ThreadType 0 expects "single=1" although MaxThread is 8, so the thread count is printed only
    // for the multi type.
    s.ThreadType = 0;
    s.MaxThread = 8;
    s.MaxDivide = 5;
    s.DomainDivide = 3;
    s.MailInMaxSize = 100;
    s.MailInBoxSize = 200;
    s.Received = 30;
    // Padded with zeros to ten digits, giving 0000004711.
    s.LastMsgId = 4711;
    s.SpoolDir = "/srv/spool/";
    s.MailInBoxDir = "/srv/mail/%USERNAME%";
    s.ProgramDir = "/r/etc/zov/";
    s.NameServer = "192.0.2.1 192.0.2.2";
    s.MailOutlogEnabled = 1;
    // A level rather than a switch: 2 prints as "Level 2", while 0 prints as "off" in the default
    // dump.
    s.SenderlogEnabled = 2;
    const std::string dump = FormatSettingsDump(s);
    // The exact comparison below would also catch a leaked password. This check states the rule on
    // its own and still holds when the expected text is edited.
    EXPECT_EQ(dump.find("very secret"), std::string::npos);
    EXPECT_EQ(dump, "---- regestry ----\n"
                    "Membership          CORP\n"
                    "Host IP version     IPv4/6\n"
                    "ESMTP               on\n"
                    "SMTP AUTH           CRAM-MD5 LOGIN\n"
                    "SMTP AUTH ID        relayuser\n"
                    "SMTP AUTH PASS      **********\n"
                    "Resending interval  60(s)\n"
                    "Resending rule      constant\n"
                    "Resending refusal   3(times)\n"
                    "Resending abnormal  4(h)\n"
                    "Resending non-res   48(h)\n"
                    "Send socket buff    8192\n"
                    "Send Data Timer     off 0(s)\n"
                    "Recv Data Timer     on 30(s)\n"
                    "SMTP Gateway        relay.example\n"
                    "Fowarding all mail to SMTP Gateway  on\n"
                    "Postmaster          pm@a.example\n"
                    "Fail reports        on\n"
                    "Smtp Port           2525\n"
                    "MailGroup           \"mailers\"\n"
                    "LocalDomain List  \"a.example\" \"b.example\"\n"
                    "Carbon Copy List  \"copy@a.example\"\n"
                    "Thread Type         single=1\n"
                    "ML max of divide    5\n"
                    "domain of divide    3\n"
                    "MailInMaxSize       100\n"
                    "MailInBoxSize       200\n"
                    "ReceivedHeader      30\n"
                    "LastMsgId           0000004711\n"
                    "MailQueueDir        incoming/\n"
                    "MailSpoolDir        /srv/spool/\n"
                    "MailBoxDir          /srv/mail/%USERNAME%\n"
                    "Program Path        /r/etc/zov/\n"
                    "NameServer          192.0.2.1 192.0.2.2\n"
                    "OutLog              on\n"
                    "SenderLog           Level 2\n"
                    "-------------------\n");
}

// Covers family 1, which the two full dumps leave out; they show 0 and 2.
TEST(AgentDumpTest, IpVersionByFamily)
{
    const std::pair<DWORD, const char*> cases[] = {{0, "IPv4"}, {1, "IPv6"}, {2, "IPv4/6"}};
    for (const auto& [family, text] : cases) {
        DeliveryAgentSettings s;
        s.AddressFamily = family;
        // The label in front and the newline behind are part of the searched text. Without the
        // newline, "IPv4" would also be found in "IPv4/6" and the first case could pass wrongly.
        EXPECT_NE(FormatSettingsDump(s).find(std::string("Host IP version     ") + text + "\n"), std::string::npos);
    }
}

// The release is split into major, minor and build: "5.10.209" gives 5.10 Build 209, "6.18.44-fc"
// drops the suffix and gives Build 44, and "6.6" without a third number gives Build 0. The
// untouched release follows in parentheses. The machines x86_64 and i686 print as Intel, aarch64
// and riscv64 as Unknown.
TEST(AgentBannerTest, SystemLines)
{
    // Passed in as finished text, so the result depends neither on the clock nor on the time zone
    // of the test machine.
    const char* date = "Sun, 10 Mar 2024 02:30:00 -0500";
    struct Case {
        BannerSystem system;
        std::string expected;
    } cases[] = {
        {{"6.1.0-18-amd64", "x86_64", 8},
         "windows 6.1 Build 0 (6.1.0-18-amd64)\nIntel 8 processor in the system.\n"},
        {{"5.10.209", "i686", 1}, "windows 5.10 Build 209 (5.10.209)\nIntel 1 processor in the system.\n"},
        {{"6.6", "aarch64", 4}, "windows 6.6 Build 0 (6.6)\nUnknown 4 processor in the system.\n"},
        {{"6.18.44-fc", "riscv64", 2}, "windows 6.18 Build 44 (6.18.44-fc)\nUnknown 2 processor in the system.\n"},
    };
    for (const Case& c : cases) {
        // The cases share one expectation, so the release is added to a failure message to tell
        // which of them failed.
        SCOPED_TRACE(c.system.release);
        EXPECT_EQ(FormatVersionBanner("ZOV SMTP Delivery Agent", "(2.33)", date, c.system),
                  std::string("ZOV SMTP Delivery Agent (2.33) ") + date + "\n" + c.expected);
    }
}

} // namespace
