// The account set-up: what it stores, which group it makes, the right it
// grants, the checks that keep its dialog open and the group list of a PDC.
#include "common/accountmode/accountmode.h"

#include <ostream>
#include <string>
#include <vector>

#include "common/editreg/registryroot.h"
#include "common/winaccount/winaccount.h"
#include "manager/core/tests/fakeui.h"
#include "tests/support/netfixture.h"

namespace {

constexpr const char kKey[] = "SOFTWARE\\KAVRO\\NQT";

class AccountModeTest : public ManagerCoreTest {
protected:
    void SetUp() override
    {
        ManagerCoreTest::SetUp();
        RegEnsureKey(nullptr, kKey);
        SetManagerMessagePort(&port_);
    }
    void TearDown() override { SetManagerMessagePort(nullptr); }

    // One value as `zovreg get` prints it ("name<TAB>type<TAB>data"), or ""
    // when it is absent.
    static std::string Stored(const char* name)
    {
        std::string cmd = std::string("'") + ZOV_BIN_DIR + "/zovreg' get '" + kKey + "' '" + name + "' 2>/dev/null";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
                out.append(buf, n);
            }
            pclose(p);
        }
        return out;
    }
    static std::vector<std::string> Texts(const std::vector<RecordingMessagePort::Box>& boxes)
    {
        std::vector<std::string> texts;
        for (const auto& b : boxes) {
            texts.push_back(b.caption + ": " + b.text);
        }
        return texts;
    }
    static std::string Rights(const std::string& account, const std::string& domain = "")
    {
        if (domain.empty()) {
            return Zovnet({"right", "list", account});
        }
        return Zovnet({"--domain", domain, "right", "list", account});
    }

    RecordingMessagePort port_;
    FakeAccountModeDialog dialog_;
};

TEST_F(AccountModeTest, FirstStartAsksStoresMakesTheDefaultGroupAndGrants)
{
    dialog_.script.answers.push_back([](AccountModeValues&) { return true; });
    AccountMode mode = SetupAccountMode(0, "", dialog_);
    ASSERT_EQ(dialog_.script.shown.size(), 1u);
    const AccountModeValues& shown = dialog_.script.shown[0];
    EXPECT_EQ(shown.pdc, "");
    EXPECT_EQ(shown.group, "NQTUsers");
    EXPECT_EQ(shown.exportForm, "Encode");
    EXPECT_EQ(mode.membership, "");
    EXPECT_EQ(mode.mailGroup, "NQTUsers");
    EXPECT_EQ(Stored("UserManager"), "UserManager\tdword\t1\n");
    EXPECT_EQ(Stored("Membership"), "Membership\tsz\t\n");
    EXPECT_EQ(Stored("MailGroup"), "MailGroup\tsz\tNQTUsers\n");
    EXPECT_EQ(Stored("ExportPassword"), "ExportPassword\tdword\t0\n");
    EXPECT_NE(Zovnet({"group", "list"}).find("NQTUsers\tMail server user's group\n"), std::string::npos);
    EXPECT_EQ(Rights("NQTUsers"), "SeBatchLogonRight\n");
    EXPECT_TRUE(port_.boxes().empty());

    // Done once: the next start reads the values without asking.
    FakeAccountModeDialog again;
    mode = SetupAccountMode(0, "", again);
    EXPECT_TRUE(again.script.shown.empty());
    EXPECT_EQ(mode.mailGroup, "NQTUsers");
}

struct StoredCase {
    const char* name;
    int userManager; // -1: absent
    int forced;
    DWORD exportPassword;
    const char* storedGroup;
    bool escape;
    const char* typedGroup; // null: the group as shown
    bool asked;
    const char* expectGroup;
    const char* expectGrantedTo; // "" none
    bool defaultGroupMade;
};

const StoredCase kStoredCases[] = {
    {"StoredZeroReadsAsDone", 0, 0, 0, "Staff", false, nullptr, false, "Staff", "", false},
    {"ForcedAsksAgain", 1, 1, 0, "Staff", false, nullptr, true, "Staff", "Staff", false},
    {"EscapeStoresAndGrantsTheLoadedValues", 1, 1, 0, "Staff", true, "Other", true, "Staff", "Staff", false},
    {"TypedGroupTakesTheStoresSpelling", 1, 1, 0, "Staff", false, "sTAFF", true, "Staff", "Staff", false},
    {"OnlyTheExactDefaultIsMade", -1, 0, 0, "nqtusers", false, nullptr, true, "nqtusers", "", false},
    {"ExportPasswordKept", 1, 1, 1, "NQTUsers", false, nullptr, true, "NQTUsers", "NQTUsers", true},
};

void PrintTo(const StoredCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountModeStoredTest : public AccountModeTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(AccountModeStoredTest, Runs)
{
    const StoredCase& c = GetParam();
    ASSERT_EQ(AddLocalGroup(nullptr, "Staff", "staff"), 0u);
    if (c.userManager >= 0) {
        RegWriteDwordRoot(nullptr, kKey, "UserManager", static_cast<DWORD>(c.userManager));
    }
    RegWriteDwordRoot(nullptr, kKey, "ExportPassword", c.exportPassword);
    RegWriteStringRoot(nullptr, kKey, "MailGroup", c.storedGroup);
    std::string typed = c.typedGroup ? c.typedGroup : "";
    bool escape = c.escape;
    dialog_.script.answers.push_back([typed, escape](AccountModeValues& v) {
        if (!typed.empty()) {
            v.group = typed;
        }
        return !escape;
    });

    AccountMode mode = SetupAccountMode(c.forced, "", dialog_);
    EXPECT_EQ(dialog_.script.shown.size(), c.asked ? 1u : 0u);
    if (c.asked) {
        EXPECT_EQ(dialog_.script.shown[0].exportForm, c.exportPassword ? "Plain" : "Encode");
        EXPECT_EQ(Stored("ExportPassword"), "ExportPassword\tdword\t" + std::to_string(c.exportPassword) + "\n");
        EXPECT_EQ(Stored("UserManager"), "UserManager\tdword\t1\n");
    } else {
        EXPECT_EQ(Stored("UserManager"), "UserManager\tdword\t" + std::to_string(c.userManager) + "\n");
    }
    EXPECT_EQ(mode.mailGroup, c.expectGroup);
    EXPECT_EQ(Stored("MailGroup"), std::string("MailGroup\tsz\t") + c.expectGroup + "\n");
    EXPECT_EQ(Rights("Staff"), std::string(c.expectGrantedTo) == "Staff" ? "SeBatchLogonRight\n" : "");
    std::string groups = Zovnet({"group", "list"});
    EXPECT_EQ(groups.find("Mail server user's group") != std::string::npos, c.defaultGroupMade) << groups;
    if (std::string(c.expectGrantedTo) == "NQTUsers") {
        EXPECT_EQ(Rights("NQTUsers"), "SeBatchLogonRight\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountModeStoredTest, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountModeTest, FailedGrantIsShownAndTheValuesStayStored)
{
    // "nqtusers" is no exact default, so no group of that name is made and
    // the grant finds no account.
    RegWriteStringRoot(nullptr, kKey, "MailGroup", "nqtusers");
    dialog_.script.answers.push_back([](AccountModeValues& v) {
        v.group = "Nobody";
        return true;
    });
    AccountMode mode = SetupAccountMode(1, "", dialog_);
    EXPECT_EQ(mode.mailGroup, "Nobody");
    EXPECT_EQ(Stored("MailGroup"), "MailGroup\tsz\tNobody\n");
    EXPECT_EQ(Texts(port_.boxes()), std::vector<std::string>{"manager: SeBatchLogonRight could not be granted to Nobody."});
}

TEST_F(AccountModeTest, RefusedValuesKeepTheDialogOpen)
{
    ASSERT_EQ(AddLocalGroup(nullptr, "Staff", "staff"), 0u);
    for (const char* bad : {"Staff,NQTUsers", "Staff, Other"}) {
        std::string group = bad;
        dialog_.script.answers.push_back([group](AccountModeValues& v) {
            v.group = group;
            return true;
        });
    }
    dialog_.script.answers.push_back([](AccountModeValues& v) {
        v.pdc = std::string(64, 'd');
        v.group = "Staff";
        return true;
    });
    dialog_.script.answers.push_back([](AccountModeValues& v) {
        v.group = "Staff";
        return true;
    });
    AccountMode mode = SetupAccountMode(1, "", dialog_);
    EXPECT_EQ(dialog_.script.checksRefused, 3);
    EXPECT_EQ(mode.mailGroup, "Staff");
    EXPECT_EQ(mode.membership, "");
    EXPECT_EQ(Stored("MailGroup"), "MailGroup\tsz\tStaff\n");
    EXPECT_EQ(Texts(port_.boxes()), (std::vector<std::string>{"manager: It has an invalid character.",
                                                              "manager: It has an invalid character.",
                                                              "manager: Enter no more than 63 characters."}));
}

TEST_F(AccountModeTest, CheckCountsCharacters)
{
    struct Case {
        const char* name;
        std::string pdc;
        std::string group;
        const char* box; // null: accepted
    };
    std::string e = "\xc3\xa9"; // two bytes, one character
    std::string e127, e128;
    for (int i = 0; i < 127; ++i) {
        e127 += e;
    }
    e128 = e127 + e;
    const Case cases[] = {
        {"group of 127", "", std::string(127, 'g'), nullptr},
        {"group of 128", "", std::string(128, 'g'), "Enter no more than 127 characters."},
        {"group of 127 two-byte characters", "", e127, nullptr},
        {"group of 128 two-byte characters", "", e128, "Enter no more than 127 characters."},
        {"PDC of 63", std::string(63, 'p'), "g", nullptr},
        {"PDC of 64", std::string(64, 'p'), "g", "Enter no more than 63 characters."},
        {"comma alone", "", ",", "It has an invalid character."},
        {"empty group", "", "", nullptr},
    };
    for (const Case& c : cases) {
        RecordingMessagePort port;
        SetManagerMessagePort(&port);
        bool ok = CheckAccountModeValues({0, c.pdc, c.group, "Encode"});
        EXPECT_EQ(ok, c.box == nullptr) << c.name;
        if (c.box) {
            EXPECT_EQ(Texts(port.boxes()), std::vector<std::string>{std::string("manager: ") + c.box}) << c.name;
        } else {
            EXPECT_TRUE(port.boxes().empty()) << c.name;
        }
    }
    SetManagerMessagePort(&port_);
}

TEST_F(AccountModeTest, DomainMembershipMakesAndGrantsOnItsController)
{
    ASSERT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    RegWriteDwordRoot(nullptr, kKey, "UserManager", 1);
    dialog_.script.answers.push_back([](AccountModeValues& v) {
        v.pdc = "CORP";
        return true;
    });
    AccountMode mode = SetupAccountMode(1, "CORP", dialog_);
    EXPECT_EQ(mode.membership, "CORP");
    EXPECT_EQ(Stored("Membership"), "Membership\tsz\tCORP\n");
    EXPECT_NE(Zovnet({"--domain", "CORP", "group", "list"}).find("NQTUsers\t"), std::string::npos);
    EXPECT_EQ(Zovnet({"group", "list"}).find("NQTUsers\t"), std::string::npos);
    EXPECT_EQ(Rights("NQTUsers", "CORP"), "SeBatchLogonRight\n");
    EXPECT_TRUE(port_.boxes().empty());
}

TEST_F(AccountModeTest, GroupListOfTheTypedPdc)
{
    ASSERT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    ASSERT_EQ(AddLocalGroup(nullptr, "local.test", "l"), 0u);
    for (const char* g : {"beta", "Alpha", "alpha2", "b.test"}) {
        ASSERT_EQ(AddLocalGroup("CORP", g, g), 0u) << g;
    }
    EXPECT_EQ(FillGroupList("CORP"), (std::vector<std::string>{"Alpha", "alpha2", "b.test", "beta"}));
    EXPECT_EQ(FillGroupList("corp"), (std::vector<std::string>{"Alpha", "alpha2", "b.test", "beta"}));
    EXPECT_TRUE(port_.boxes().empty());
    EXPECT_EQ(FillGroupList(""), std::vector<std::string>{"local.test"});
    EXPECT_TRUE(port_.boxes().empty());

    // No controller: the box, then the local machine's groups.
    EXPECT_EQ(FillGroupList("NOWHERE"), std::vector<std::string>{"local.test"});
    EXPECT_EQ(Texts(port_.boxes()), std::vector<std::string>{"manager: PDC not found."});
}

TEST_F(AccountModeTest, DialogFillsTheGroupListFromThePdc)
{
    ASSERT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    ASSERT_EQ(AddLocalGroup("CORP", "Mailers", "m"), 0u);
    RegWriteDwordRoot(nullptr, kKey, "UserManager", 1);
    RegWriteStringRoot(nullptr, kKey, "Membership", "CORP");
    RegWriteStringRoot(nullptr, kKey, "MailGroup", "mailers");
    dialog_.script.answers.push_back([](AccountModeValues&) { return true; });
    AccountMode mode = SetupAccountMode(1, "CORP", dialog_);
    ASSERT_EQ(dialog_.groupLists.size(), 1u);
    EXPECT_EQ(dialog_.groupLists[0], std::vector<std::string>{"Mailers"});
    EXPECT_EQ(mode.mailGroup, "Mailers");
    EXPECT_EQ(Rights("Mailers", "CORP"), "SeBatchLogonRight\n");
}

} // namespace
