// The delivery agent's settings: defaults, legacy precedence, the derived
// values, the AUTH password's two stored forms and the name lists.
#include "delivery/zovds/tests/testroot.h"

#include "platform/dataprotect/dataprotect.h"

#include <vector>

namespace {

using Names = std::vector<std::string>;

class AgentSettingsTest : public AgentRootTest {};

TEST_F(AgentSettingsTest, DefaultsWithoutAnyValue)
{
    // Not even the keys: every reader falls back.
    std::filesystem::remove_all(root_ + "/var/lib/zov/registry");
    DeliveryAgentSettings s = Load();
    EXPECT_EQ(s.Timeout, 120u);
    EXPECT_EQ(s.PortNo, 25u);
    EXPECT_EQ(s.MailOutlogEnabled, 0u);
    EXPECT_EQ(s.SendRefusalTime, 9u);
    EXPECT_EQ(s.SendMaxRetryTime, 8u);
    EXPECT_EQ(s.SendOtherTime, 24u);
    EXPECT_EQ(s.RetryRule, 1u);
    EXPECT_EQ(s.ThreadType, 1u);
    EXPECT_EQ(s.MaxThread, 1u);
    EXPECT_EQ(s.SendDataTimeout, 1200u);
    EXPECT_EQ(s.RecvDataTimeout, 1200u);
    EXPECT_EQ(s.GetRCPWait, 10u);
    EXPECT_EQ(s.DomainDivide, 2u);
    EXPECT_EQ(s.CheckLocalDomainIP, 1u);
    EXPECT_EQ(s.Received, 20u);
    EXPECT_EQ(s.AnnLimit, 1u);
    EXPECT_EQ(s.MaxPasses, 240u);
    EXPECT_EQ(s.MailGroup, "NQTUsers");
    EXPECT_EQ(s.PostMaster, "administrator");
    EXPECT_EQ(s.DefaultCode, "us-ascii");
    EXPECT_EQ(s.MailInBoxDir, "%HOME%/INETMAIL/INBOX");
    EXPECT_EQ(s.Membership, "");
    EXPECT_EQ(s.SMTPAUTHPass, "");
    EXPECT_EQ(s.MailSpoolDir, "");
    EXPECT_TRUE(s.DomainNamesAreLocal.empty());
    EXPECT_TRUE(s.MailInCopy.empty());
    EXPECT_FALSE(s.AuthCramMd5 || s.AuthLogin || s.AuthPlain);
    EXPECT_EQ(s.ProgramDir, root_ + "/etc/zov/");
}

struct LegacyCase {
    const char* name;
    bool setLegacy;
    DWORD legacy;
    bool setOwn;
    DWORD own;
    DWORD expected;
};

TEST_F(AgentSettingsTest, LegacyPrecedenceAndTimeoutFloor)
{
    const LegacyCase cases[] = {
        {"Timeout", true, 60, true, 300, 60},        // a legacy value that differs wins
        {"Timeout", true, 120, true, 300, 300},      // the legacy default lets the own value count
        {"Timeout", false, 0, true, 300, 300},
        {"Timeout", false, 0, true, 0, 120},         // below 1 reads as 120
        {"Timeout", true, 0, true, 300, 120},        // the legacy 0 wins, then the floor
        {"PortNo", true, 2525, true, 587, 2525},
        {"PortNo", true, 25, true, 587, 587},
        {"PortNo", false, 0, true, 587, 587},
        {"MailOutlogEnabled", true, 1, true, 0, 1},
        {"MailOutlogEnabled", true, 0, true, 1, 1},
    };
    for (const LegacyCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " legacy " + std::to_string(c.legacy) + " own " + std::to_string(c.own));
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kLegacyParametersKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
        RegDeleteValue(key, c.name);
        RegCloseKey(key);
        if (c.setLegacy) {
            SetDword(kLegacyParametersKey, c.name, c.legacy);
        }
        if (c.setOwn) {
            SetDword(kAgentParametersKey, c.name, c.own);
        }
        DeliveryAgentSettings s = Load();
        DWORD got = std::string(c.name) == "Timeout" ? s.Timeout
                    : std::string(c.name) == "PortNo" ? s.PortNo
                                                      : s.MailOutlogEnabled;
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(AgentSettingsTest, DerivedRetryValues)
{
    SetDword(kLegacyParametersKey, "Timeout", 60);
    SetDword(kAgentKey, "SendMaxRetryTime", 5);
    DeliveryAgentSettings s = Load();
    EXPECT_EQ(s.SendOtherTime, 15u); // 3 * SendMaxRetryTime as read
    EXPECT_EQ(s.MaxPasses, 5u * 3600 / 60);

    SetDword(kAgentKey, "SendOtherTime", 7);
    SetDword(kAgentParametersKey, "Timeout", 7); // the legacy 60 still wins
    s = Load();
    EXPECT_EQ(s.SendOtherTime, 7u);
    EXPECT_EQ(s.MaxPasses, 300u);
}

TEST_F(AgentSettingsTest, PostMasterRule)
{
    const std::string longName(200, 'p');
    struct Case {
        bool set;
        std::string value;
        std::string domains; // name list bytes
        std::string expected;
    } cases[] = {
        {false, "", "", "administrator"},
        {true, "", std::string("a.example\0b.example\0", 20), "administrator@a.example"},
        {true, "pm", std::string("a.example\0b.example\0", 20), "pm@a.example"},
        {true, "pm", "", "pm"},
        {true, "pm@x.example", std::string("a.example\0", 10), "pm@x.example"},
        {true, longName, std::string("a.example\0", 10), longName + "@a.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + " / " + c.expected);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSuiteKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
        RegDeleteValue(key, "PostMaster");
        RegDeleteValue(key, "DomainNamesAreLocal");
        RegCloseKey(key);
        if (c.set) {
            SetText(kSuiteKey, "PostMaster", c.value);
        }
        if (!c.domains.empty()) {
            SetNames(kSuiteKey, "DomainNamesAreLocal", c.domains);
        }
        EXPECT_EQ(Load().PostMaster, c.expected);
    }
}

TEST_F(AgentSettingsTest, AuthModeSwitches)
{
    struct Case {
        std::string mode;
        std::string upper;
        bool cram, login, plain;
    } cases[] = {
        {"", "", false, false, false},
        {"login", "LOGIN", false, true, false},
        {"cram-md5 plain", "CRAM-MD5 PLAIN", true, false, true},
        {"xplainx,Login,CRAM-MD5", "XPLAINX,LOGIN,CRAM-MD5", true, true, true},
        {"CRAM MD5", "CRAM MD5", false, false, false},
        {std::string(64, 'L'), "", false, false, false}, // no room for the NUL: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetText(kAgentKey, "SMTPAUTHMode", c.mode);
        DeliveryAgentSettings s = Load();
        EXPECT_EQ(s.SMTPAUTHMode, c.upper);
        EXPECT_EQ(s.AuthCramMd5, c.cram);
        EXPECT_EQ(s.AuthLogin, c.login);
        EXPECT_EQ(s.AuthPlain, c.plain);
    }
}

TEST_F(AgentSettingsTest, AuthPasswordProtectedAndLegacyPlain)
{
    std::string blob;
    ASSERT_TRUE(ProtectData("s3cret pass", blob));
    SetRaw(kAgentKey, "SMTPAUTHPass", REG_BINARY, blob.data(), blob.size());
    EXPECT_EQ(Load().SMTPAUTHPass, "s3cret pass");

    // The longest password in its protected form still fits.
    std::string longest(63, 'k');
    ASSERT_TRUE(ProtectData(longest, blob));
    SetRaw(kAgentKey, "SMTPAUTHPass", REG_BINARY, blob.data(), blob.size());
    EXPECT_EQ(Load().SMTPAUTHPass, longest);

    ASSERT_TRUE(ProtectData(std::string(64, 'k'), blob));
    SetRaw(kAgentKey, "SMTPAUTHPass", REG_BINARY, blob.data(), blob.size());
    EXPECT_EQ(Load().SMTPAUTHPass, "");

    // An altered blob is no password at all, never its bytes as a text.
    ASSERT_TRUE(ProtectData("s3cret", blob));
    blob.back() ^= 1;
    SetRaw(kAgentKey, "SMTPAUTHPass", REG_BINARY, blob.data(), blob.size());
    EXPECT_EQ(Load().SMTPAUTHPass, "");

    // Plain text written before protection existed.
    SetText(kAgentKey, "SMTPAUTHPass", "oldplain");
    EXPECT_EQ(Load().SMTPAUTHPass, "oldplain");
    SetText(kAgentKey, "SMTPAUTHPass", longest);
    EXPECT_EQ(Load().SMTPAUTHPass, longest);
    SetText(kAgentKey, "SMTPAUTHPass", std::string(64, 'k'));
    EXPECT_EQ(Load().SMTPAUTHPass, "");
}

TEST_F(AgentSettingsTest, NameLists)
{
    struct Case {
        std::string bytes;
        Names expected;
    } cases[] = {
        {std::string("a.example\0b.example\0c\0", 22), {"a.example", "b.example", "c"}},
        {std::string("a\0\0b\0", 5), {"a"}},                 // the first empty name ends the list
        {std::string("a\0b", 3), {"a", "b"}},                 // the zero fill ends the last name
        {std::string("\0a\0", 3), {}},
    };
    for (const Case& c : cases) {
        SetNames(kSuiteKey, "DomainNamesAreLocal", c.bytes);
        SetNames(kSuiteKey, "MailInCopy", c.bytes);
        DeliveryAgentSettings s = Load();
        EXPECT_EQ(s.DomainNamesAreLocal, c.expected);
        EXPECT_EQ(s.MailInCopy, c.expected);
    }

    // Each list has its own buffer: 16384 bytes for the local domains,
    // 4096 for the copies; a longer value reads as the empty default.
    std::string big;
    while (big.size() < 5000) {
        big += "domain" + std::to_string(big.size()) + ".example" + std::string(1, '\0');
    }
    SetNames(kSuiteKey, "DomainNamesAreLocal", big);
    SetNames(kSuiteKey, "MailInCopy", big);
    DeliveryAgentSettings s = Load();
    EXPECT_EQ(s.DomainNamesAreLocal.size(), ParseNameList(big.data(), big.size()).size());
    EXPECT_EQ(s.DomainNamesAreLocal.front(), "domain0.example");
    EXPECT_TRUE(s.MailInCopy.empty());
}

TEST_F(AgentSettingsTest, TextsAndSuiteValues)
{
    SetText(kReceiverKey, "DefaultCode", "iso-2022-jp trailing words");
    SetText(kTcpipParametersKey, "NameServer", "192.0.2.1 192.0.2.2");
    SetText(kSuiteKey, "MailInBoxDir", "/srv/mail/");
    SetText(kSuiteKey, "Membership", "CORP");
    SetText(kSuiteKey, "MailSpoolDir", "%SystemRoot%\\MAIL");
    SetText(kAgentKey, "SendGateway", "relay.example");
    SetText(kAgentKey, "ImagePath", "/opt/zov/bin/zovds");
    SetDword(kReceiverKey, "Received", 30);
    SetDword(kSuiteKey, "LastMsgId", 4711);
    DeliveryAgentSettings s = Load();
    EXPECT_EQ(s.DefaultCode, "iso-2022-jp");
    EXPECT_EQ(s.NameServer, "192.0.2.1 192.0.2.2");
    EXPECT_EQ(s.MailInBoxDir, "/srv/mail/%USERNAME%");
    EXPECT_EQ(s.Membership, "CORP");
    EXPECT_EQ(s.MailSpoolDir, "%SystemRoot%\\MAIL");
    EXPECT_EQ(s.SendGateway, "relay.example");
    EXPECT_EQ(s.ImagePath, "/opt/zov/bin/zovds");
    EXPECT_EQ(s.ProgramDir, root_ + "/etc/zov/");
    EXPECT_EQ(s.Received, 30u);
    EXPECT_EQ(s.LastMsgId, 4711u);
}

} // namespace
