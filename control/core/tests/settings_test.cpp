// The control panel's settings records: the start-up load with its legacy
// keys and defaults, the name-list codec, the refused limits, and what the
// services' own loaders read back from the panel's writes.
#include "access/server/settings.h"
#include "common/editreg/registryroot.h"
#include "control/core/tests/controltest.h"
#include "delivery/zovds/settings.h"
#include "platform/dataprotect/dataprotect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ControlSettingsTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        MakeServiceKeys();
    }

    static void SetNames(const char* key, const char* name, const std::string& bytes)
    {
        RegWriteBinaryRoot(nullptr, key, name, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
};

// Values stored before the load, and what each page then shows.
struct LoadCase {
    const char* name;
    std::vector<std::tuple<const char*, const char*, DWORD>> numbers;
    std::vector<std::tuple<const char*, const char*, const char*>> texts;
    void (*check)(const PanelSettings&);
};

TEST_F(ControlSettingsTest, StartUpLoadTakesLegacyKeysFirstAndDefaults)
{
    const LoadCase cases[] = {
        {"nothing stored: every default",
         {},
         {},
         [](const PanelSettings& s) {
             EXPECT_EQ(s.MailInBoxDir, "%HOME%/INETMAIL/INBOX");
             EXPECT_EQ(s.MailSpoolDir, "%SystemRoot%/var/spool/zov/mail");
             EXPECT_EQ(s.PostMaster, "administrator");
             EXPECT_EQ(s.MailGroup, "NQTUsers");
             EXPECT_EQ(s.SMTPAUTHMode, "NO");
             EXPECT_EQ(s.AccountManager, 1u);
             EXPECT_EQ(s.Vrfy, 1u);
             EXPECT_EQ(s.ThreadType, 1u);
             EXPECT_EQ(s.MaxThread, 1u);
             EXPECT_EQ(s.ReceiverPort, 25u);
             EXPECT_EQ(s.DeliveryPort, 25u);
             EXPECT_EQ(s.Pop3Port, 110u);
             EXPECT_EQ(s.Imap4Port, 143u);
             EXPECT_EQ(s.AddressFamilyText, "IPv4 only");
         }},
        {"a legacy port off its default beats the own key",
         {{kSmtpdlvParameters, "PortNo", 2525}, {kZovdsParameters, "PortNo", 587}},
         {},
         [](const PanelSettings& s) { EXPECT_EQ(s.DeliveryPort, 2525u); }},
        {"a legacy port at its default gives way to the own key",
         {{kSmtpdlvParameters, "PortNo", 25}, {kZovdsParameters, "PortNo", 587},
          {kZovpop3dParameters, "PortNo", 1110}},
         {},
         [](const PanelSettings& s) {
             EXPECT_EQ(s.DeliveryPort, 587u);
             EXPECT_EQ(s.Pop3Port, 1110u);
         }},
        {"a legacy log switch on stays on whatever the own key holds",
         {{kPop3dParameters, "Pop3LogEnabled", 1}, {kZovpop3dParameters, "Pop3LogEnabled", 0},
          {kZovimap4dParameters, "Imap4LogEnabled", 1}},
         {},
         [](const PanelSettings& s) {
             EXPECT_EQ(s.Pop3LogEnabled, 1u);
             EXPECT_EQ(s.Imap4LogEnabled, 1u);
             EXPECT_EQ(s.MailOutlogEnabled, 0u);
         }},
        {"empty texts give the shown defaults, except the group and the gateway",
         {},
         {{kNqtKey, "MailInBoxDir", ""}, {kNqtKey, "MailSpoolDir", ""}, {kNqtKey, "PostMaster", ""},
          {kNqtKey, "MailGroup", ""}, {kZovdsKey, "SendGateway", ""}},
         [](const PanelSettings& s) {
             EXPECT_EQ(s.MailInBoxDir, "%HOME%/INETMAIL/INBOX");
             EXPECT_EQ(s.MailSpoolDir, "%SystemRoot%/var/spool/zov/mail");
             EXPECT_EQ(s.PostMaster, "administrator");
             EXPECT_EQ(s.MailGroup, "");
             EXPECT_EQ(s.SendGateway, "");
         }},
        {"an unknown address family leaves the combo empty",
         {{kNqtKey, "AddressFamily", 7}},
         {},
         [](const PanelSettings& s) {
             EXPECT_EQ(s.AddressFamily, 7u);
             EXPECT_EQ(s.AddressFamilyText, "");
         }},
        {"a 128-character group is shown whole",
         {},
         {{kNqtKey, "MailGroup", nullptr}},
         [](const PanelSettings& s) { EXPECT_EQ(s.MailGroup, std::string(128, 'g')); }},
        {"stored values reach their pages",
         {{kZovdsKey, "MailForward", 1}, {kZovrsKey, "SMTPAUTHOnly", 2}, {kZovpop3dParameters, "ExclusiveAPOP", 1},
          {kNqtKey, "MailInMaxSize", 1000}, {kZovrsKey, "VirusCheck", 1}, {kZovdsKey, "SenderlogEnabled", 1}},
         {{kZovdsKey, "SendGateway", "relay.example.net"}, {kZovrsKey, "SMTPAUTHMode", "PLAIN LOGIN"},
          {kNqtKey, "HostName", "mx.example.com"}},
         [](const PanelSettings& s) {
             EXPECT_EQ(s.MailForward, 1u);
             EXPECT_EQ(s.SMTPAUTHOnly, 2u);
             EXPECT_EQ(s.ExclusiveAPOP, 1u);
             EXPECT_EQ(s.MailInMaxSize, 1000u);
             EXPECT_EQ(s.VirusCheck, 1u);
             EXPECT_EQ(s.SenderlogEnabled, 1u);
             EXPECT_EQ(s.SendGateway, "relay.example.net");
             EXPECT_EQ(s.SMTPAUTHMode, "PLAIN LOGIN");
             EXPECT_EQ(s.HostName, "mx.example.com");
         }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZovRoot fresh("zov-control-load");
        ASSERT_TRUE(fresh.ok());
        for (const char* k : {kNqtKey, kZovrsKey, kZovdsKey, kZovpop3dKey, kZovimap4dKey, kSmtpdlvParameters,
                              kPop3dParameters, kZovdsParameters, kZovpop3dParameters, kZovimap4dParameters}) {
            RegEnsureKey(nullptr, k);
        }
        for (const auto& [key, name, value] : c.numbers) {
            RegWriteDwordRoot(nullptr, key, name, value);
        }
        for (const auto& [key, name, text] : c.texts) {
            std::string t = text ? text : std::string(128, 'g');
            RegWriteStringRoot(nullptr, key, name, t.c_str());
        }
        PanelSettings s;
        LoadPanelSettings(s);
        c.check(s);
    }
}

TEST_F(ControlSettingsTest, StartUpLoadCreatesTheParametersKeys)
{
    PanelSettings s;
    LoadPanelSettings(s);
    for (const char* k : {kSmtprcvParameters, kSmtpdlvParameters, kPop3dParameters,
                          kImap4dParameters, kZovrsParameters, kZovdsParameters, kZovpop3dParameters,
                          kZovimap4dParameters}) {
        HKEY h = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, k, 0, KEY_READ, &h), ERROR_SUCCESS) << k;
        if (h) {
            RegCloseKey(h);
        }
    }
}

TEST_F(ControlSettingsTest, NameListsRoundTripSortedAndEmptyIsZeroLengthBinary)
{
    SetNames(kNqtKey, "DomainNamesAreLocal", std::string("zeta.example\0Alpha.example\0beta.example\0", 41));
    std::vector<std::string> list;
    EXPECT_EQ(LoadMultiStringList(kNqtKey, "DomainNamesAreLocal", list, kDomainListBuffer), 3);
    EXPECT_EQ(list, (std::vector<std::string>{"Alpha.example", "beta.example", "zeta.example"}));

    ASSERT_TRUE(SaveMultiStringList(kNqtKey, "DomainNamesAreLocal", list, kDomainListBuffer));
    EXPECT_EQ(RegLine(kNqtKey, "DomainNamesAreLocal"),
              "DomainNamesAreLocal\tbinary\t"
              "416c7068612e6578616d706c6500626574612e6578616d706c65007a6574612e6578616d706c6500");

    ASSERT_TRUE(SaveMultiStringList(kNqtKey, "MailInCopy", {}, kCopyListBuffer));
    EXPECT_EQ(RegLine(kNqtKey, "MailInCopy"), "MailInCopy\tbinary\t");
    std::vector<std::string> none;
    EXPECT_EQ(LoadMultiStringList(kNqtKey, "MailInCopy", none, kCopyListBuffer), 0);
    EXPECT_TRUE(none.empty());
    // The agent's reader takes the empty value as no names too.
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_TRUE(agent.MailInCopy.empty());
    EXPECT_EQ(agent.DomainNamesAreLocal,
              (std::vector<std::string>{"Alpha.example", "beta.example", "zeta.example"}));
}

TEST_F(ControlSettingsTest, NameListsLeadingEmptyNameAndOverlongRuns)
{
    SetNames(kNqtKey, "MailInCopy", std::string("\0a@example.com\0", 15));
    std::vector<std::string> list;
    EXPECT_EQ(LoadMultiStringList(kNqtKey, "MailInCopy", list, kCopyListBuffer), 0);

    // 4095 bytes with the NULs still fit the 4096-byte readers; 4096 do not.
    std::vector<std::string> fits(1, std::string(4094, 'a'));
    EXPECT_TRUE(SaveMultiStringList(kNqtKey, "MailInCopy", fits, kCopyListBuffer));
    std::vector<std::string> over(1, std::string(4095, 'a'));
    EXPECT_FALSE(SaveMultiStringList(kNqtKey, "MailInCopy", over, kCopyListBuffer));
    EXPECT_EQ(RegLine(kNqtKey, "MailInCopy").size(), std::string("MailInCopy\tbinary\t").size() + 2 * 4095);
    std::vector<std::string> back;
    EXPECT_EQ(LoadMultiStringList(kNqtKey, "MailInCopy", back, kCopyListBuffer), 1);
    EXPECT_EQ(back, fits);
    EXPECT_FALSE(SaveMultiStringList(kNqtKey, "MailInCopy", {"a", ""}, kCopyListBuffer));
}

// A text at its limit is stored and read whole by the services; one more
// character is refused naming the field and nothing is written.
TEST_F(ControlSettingsTest, TextLimitsOfTheServicesRefusedWithNothingWritten)
{
    struct Case {
        const char* key;
        const char* name;
        size_t limit;
        char fill;
    } cases[] = {
        {kNqtKey, "MailGroup", 127, 'g'},       {kNqtKey, "Membership", 63, 'm'},
        {kNqtKey, "MailSpoolDir", 127, 's'},    {kNqtKey, "PostMaster", 255, 'p'},
        {kNqtKey, "MailInBoxDir", 249, 'i'},    {kZovdsKey, "SendGateway", 255, 'r'},
        {kZovdsKey, "SMTPAUTHId", 63, 'u'},    {kZovrsKey, "SMTPAUTHMode", 63, 'L'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(WritePanelText(c.key, c.name, std::string(c.limit + 1, c.fill), &error));
        EXPECT_EQ(error, std::string(c.name) + ": at most " + std::to_string(c.limit) + " characters");
        EXPECT_EQ(RegLine(c.key, c.name), "");
        EXPECT_TRUE(WritePanelText(c.key, c.name, std::string(c.limit, c.fill), &error));
        EXPECT_EQ(RegLine(c.key, c.name), std::string(c.name) + "\tsz\t" + std::string(c.limit, c.fill));
    }
    // With a reference the template may use the whole 255.
    std::string withReference = "/home/%USERNAME%/" + std::string(238, 'x');
    EXPECT_TRUE(WritePanelText(kNqtKey, "MailInBoxDir", withReference, nullptr));
    EXPECT_FALSE(WritePanelText(kNqtKey, "MailInBoxDir", withReference + "x", nullptr));

    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.MailGroup, std::string(127, 'g'));
    EXPECT_EQ(agent.Membership, std::string(63, 'm'));
    EXPECT_EQ(agent.SendGateway, std::string(255, 'r'));
    EXPECT_EQ(agent.SMTPAUTHId, std::string(63, 'u'));
    EXPECT_EQ(agent.PostMaster.substr(0, 255), std::string(255, 'p'));
}

TEST_F(ControlSettingsTest, PortsAndSwitchesWrittenLegacyFirstReachTheServices)
{
    PanelSettings s;
    LoadPanelSettings(s); // makes the Parameters keys
    WriteLegacyFirst(kSmtpdlvParameters, kZovdsParameters, "PortNo", 2526);
    WriteLegacyFirst(kSmtpdlvParameters, kZovdsParameters, "MailOutlogEnabled", 1);
    WriteLegacyFirst(kPop3dParameters, kZovpop3dParameters, "PortNo", 1110);
    WriteLegacyFirst(kPop3dParameters, kZovpop3dParameters, "Pop3LogEnabled", 1);
    RegWriteDwordRoot(nullptr, kZovpop3dParameters, "ExclusiveAPOP", 1);
    RegWriteDwordRoot(nullptr, kZovpop3dKey, "AcceptLimit", 12);
    RegWriteDwordRoot(nullptr, kZovpop3dKey, "ListenMode", 1);
    WriteLegacyFirst(kImap4dParameters, kZovimap4dParameters, "PortNo", 1143);
    WriteLegacyFirst(kImap4dParameters, kZovimap4dParameters, "Imap4LogEnabled", 1);

    EXPECT_EQ(RegLine(kSmtpdlvParameters, "PortNo"), "PortNo\tdword\t2526");
    EXPECT_EQ(RegLine(kZovdsParameters, "PortNo"), "PortNo\tdword\t2526");
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.PortNo, 2526u);
    EXPECT_EQ(agent.MailOutlogEnabled, 1u);
    POP3D_SETTINGS pop3;
    LoadPop3dSettings(kPop3Program, &pop3);
    EXPECT_EQ(pop3.PortNo, 1110u);
    EXPECT_EQ(pop3.Pop3LogEnabled, 1u);
    EXPECT_EQ(pop3.ExclusiveAPOP, 1u);
    EXPECT_EQ(pop3.AcceptLimit, 12u);
    EXPECT_EQ(pop3.ListenMode, 1u);
    IMAP4D_SETTINGS imap4;
    LoadImap4dSettings(kImap4Program, &imap4);
    EXPECT_EQ(imap4.PortNo, 1143u);
    EXPECT_EQ(imap4.Imap4LogEnabled, 1u);

    PanelSettings again;
    LoadPanelSettings(again);
    EXPECT_EQ(again.DeliveryPort, 2526u);
    EXPECT_EQ(again.Pop3Port, 1110u);
    EXPECT_EQ(again.Pop3LogEnabled, 1u);
}

TEST_F(ControlSettingsTest, AuthPasswordStoredProtectedAndReadByTheAgent)
{
    const std::string plain(63, 'P');
    ASSERT_TRUE(WriteAuthPassword(plain, nullptr));
    std::string line = RegLine(kZovdsKey, "SMTPAUTHPass");
    EXPECT_EQ(line.rfind("SMTPAUTHPass\tbinary\t", 0), 0u) << line;
    EXPECT_EQ(line.find(std::string(8, 'P')), std::string::npos);
    // 'P' is 0x50: the plain text must not appear in hex either.
    EXPECT_EQ(line.find(std::string("50505050505050505050")), std::string::npos);
    EXPECT_EQ(Zovreg({"export", kZovdsKey}).find(std::string(8, 'P')), std::string::npos);
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.SMTPAUTHPass, plain);

    std::string error;
    EXPECT_FALSE(WriteAuthPassword(std::string(64, 'Q'), &error));
    EXPECT_EQ(error, "SMTPAUTHPass: at most 63 characters");
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.SMTPAUTHPass, plain);
}

TEST_F(ControlSettingsTest, LegacyPlainPasswordIsStoredAgainProtected)
{
    RegWriteStringRoot(nullptr, kZovdsKey, "SMTPAUTHPass", "old-secret");
    ProtectLegacyAuthPassword();
    std::string line = RegLine(kZovdsKey, "SMTPAUTHPass");
    EXPECT_EQ(line.rfind("SMTPAUTHPass\tbinary\t", 0), 0u) << line;
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.SMTPAUTHPass, "old-secret");
    // A blob is left as it is.
    ProtectLegacyAuthPassword();
    EXPECT_EQ(RegLine(kZovdsKey, "SMTPAUTHPass"), line);
}

TEST(ControlNumbers, TypedNumbersOutsideTheirRangeAreRefused)
{
    struct Case {
        const char* text;
        DWORD low, high;
        bool ok;
        DWORD value;
    } cases[] = {
        {"25", 1, 65535, true, 25},          {"65535", 1, 65535, true, 65535}, {"65536", 1, 65535, false, 0},
        {"0", 1, 65535, false, 0},           {"", 1, 65535, false, 0},         {"-1", 0, 0xFFFFFFFF, false, 0},
        {"+5", 0, 0xFFFFFFFF, false, 0},     {"12a", 0, 0xFFFFFFFF, false, 0}, {" 5", 0, 0xFFFFFFFF, false, 0},
        {"4294967295", 0, 0xFFFFFFFF, true, 0xFFFFFFFF},
        {"4294967296", 0, 0xFFFFFFFF, false, 0}, {"00000000001", 0, 0xFFFFFFFF, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DWORD value = 7;
        std::string error;
        EXPECT_EQ(ParsePanelNumber(c.text, "PortNo", c.low, c.high, &value, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, 7u);
            EXPECT_EQ(error, "PortNo: a number from " + std::to_string(c.low) + " to " + std::to_string(c.high));
        }
    }
}

TEST_F(ControlSettingsTest, TableNamesEveryValueOnceWithItsReadersLimits)
{
    for (const PanelValue& v : PanelValues()) {
        SCOPED_TRACE(std::string(v.key) + " " + v.valueName);
        EXPECT_EQ(LookUpPanelValue(v.key, v.valueName), &v);
        if (v.type == REG_SZ) {
            EXPECT_LT(v.serviceLimit, v.panelBuffer);
        }
    }
    ASSERT_NE(LookUpPanelValue(kNqtKey, "Membership"), nullptr);
    EXPECT_EQ(LookUpPanelValue(kNqtKey, "Membership")->serviceLimit, 63u);
    EXPECT_EQ(LookUpPanelValue(kNqtKey, "NoSuchValue"), nullptr);
}

} // namespace
