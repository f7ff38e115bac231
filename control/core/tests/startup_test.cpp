// The control panel's start: the account mode it settles (and the group
// and right it makes), the order of its questions, the keys and values it
// writes before the sheet and the account manager started before or after
// the sheet.
#include "control/core/startup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/settings.h"
#include "tests/support/netfixture.h"

namespace {

// What happened, in order, across the ports and hooks of one start.
using Events = std::vector<std::string>;

// The account-mode dialog: records what it was opened with, then edits
// the values and answers OK (true) or Escape (false).
class ScriptedModeDialog : public AccountModeDialog {
public:
    explicit ScriptedModeDialog(Events& events) : events_(events) {}
    std::vector<AccountModeValues> shown;
    std::function<bool(AccountModeValues&)> answer = [](AccountModeValues&) { return true; };

    bool Run(AccountModeValues& values, const std::function<std::vector<std::string>(const std::string&)>&,
             const std::function<bool(const AccountModeValues&)>&) override
    {
        events_.push_back("account mode");
        // The copy is taken before answer runs, so shown holds what the dialog was opened with
        // even when answer edits the values in place.
        shown.push_back(values);
        return answer(values);
    }

private:
    Events& events_;
};

// Boxes as events ("caption|text|type"), answered in turn from `answers`.
class ScriptedPort : public MessagePort {
public:
    explicit ScriptedPort(Events& events) : events_(events) {}
    std::vector<int> answers;
    int Show(const std::string& text, const std::string& caption, unsigned type) override
    {
        events_.push_back("box " + caption + "|" + text + "|" + std::to_string(type));
        // An exhausted script answers IDOK, so a case lists only the answers that matter; the
        // message after No in the order test relies on this.
        int answer = answers.empty() ? IDOK : answers.front();
        if (!answers.empty()) {
            answers.erase(answers.begin());
        }
        return answer;
    }

private:
    Events& events_;
};

class StartupTest : public ManagerCoreTest {
protected:
    void SetUp() override
    {
        ManagerCoreTest::SetUp();
        // Port and title are set outside the fixture, so TearDown has to put them back: port_ dies
        // with the fixture and a later test must not reach it.
        SetManagerMessagePort(&port_);
        SetMessageAppTitle(kPanelCaption);
        context_.programDir = "/opt/zov-panel/bin";
        hooks_.registerAllServices = [this] { events_.push_back("register"); };
        hooks_.runSheet = [this](PanelContext&) { events_.push_back("sheet"); };
        // Arguments would add " +args" to the event, so an expected launch without that suffix
        // also states that none were passed.
        hooks_.launch = [this](const std::string& program, const std::vector<std::string>& args) {
            events_.push_back("launch " + program + (args.empty() ? "" : " +args"));
            return DWORD{0};
        };
    }
    void TearDown() override
    {
        SetManagerMessagePort(nullptr);
        SetMessageAppTitle(kManagerAppTitle);
    }

    static std::string Stored(const std::string& key, const std::string& name)
    {
        int exit = 0;
        std::string line = Tool("zovreg", {"get", key, name}, &exit);
        return exit == 0 ? line : "<none>";
    }
    // The Type value is what counts: the last test gets 0 from IsReceiverRegistered with only the
    // parameters key and 1 after this call.
    static void RegisterReceiver()
    {
        RegEnsureKey(nullptr, kZovrsKey);
        RegWriteDwordRoot(nullptr, kZovrsKey, "Type", 16);
    }

    Events events_;
    ScriptedPort port_{events_};
    ScriptedModeDialog dialog_{events_};
    PanelContext context_;
    StartupHooks hooks_;
};

struct ModeCase {
    const char* name;
    // Empty means that no value is written, which differs from a stored 0: only the missing value
    // opens the dialog.
    std::optional<DWORD> userManager; // stored before the start
    std::optional<std::string> mailGroup;
    bool escape; // the dialog's answer after it edited
    bool asked;
    bool groupMade;         // "NQTUsers" made with its comment
    bool granted;           // the group exists, so it gets the right
    const char* membership; // the context and the store after
    const char* group;
};

// Whether the default group is made depends on the name the dialog opens with, not on the answer.
// In the first case it opens with NQTUsers, so that group is made, while the answer Staff is
// stored and gets the right. Escape drops the edit, so NQTUsers is stored and granted. The name is
// compared with case, so a stored nqtusers makes no group.
TEST_F(StartupTest, AccountModeAsksOnlyWithoutUserManagerAndMakesOnlyTheExactDefaultGroup)
{
    const ModeCase cases[] = {
        {"first start, OK", std::nullopt, std::nullopt, false, true, true, true, "", "Staff"},
        {"first start, Escape stores the opened values", std::nullopt, std::nullopt, true, true, true, true, "",
         "NQTUsers"},
        // The grant to a group that does not exist fails without a box.
        {"default name in other case: no group", std::nullopt, "nqtusers", true, true, false, false, "", "nqtusers"},
        {"stored 1: no dialog", 1, "Office", false, false, false, false, "", "Office"},
        {"stored 0: no dialog", 0, "Office", false, false, false, false, "", "Office"},
        {"stored 7: no dialog", 7, std::nullopt, false, false, false, false, "", "NQTUsers"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZovRoot root("zov-startup");
        // Staff must exist beforehand, because the start makes no group but NQTUsers and a grant
        // to a missing group fails.
        Tool("zovnet", {"group", "add", "Staff"});
        RegEnsureKey(nullptr, kNqtKey);
        if (c.userManager) {
            RegWriteDwordRoot(nullptr, kNqtKey, "UserManager", *c.userManager);
        }
        if (c.mailGroup) {
            RegWriteStringRoot(nullptr, kNqtKey, "MailGroup", c.mailGroup->c_str());
        }
        dialog_.shown.clear();
        events_.clear();
        bool escape = c.escape;
        dialog_.answer = [escape](AccountModeValues& v) {
            v.group = "Staff";
            return !escape;
        };
        PanelContext context;
        SelectUserManager(context, dialog_);

        // Has to be fatal: shown[0] below would be out of range if the dialog had not run.
        ASSERT_EQ(dialog_.shown.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(dialog_.shown[0].accountKind, 0); // "Windows account"
            EXPECT_EQ(dialog_.shown[0].group, c.mailGroup.value_or("NQTUsers"));
            EXPECT_EQ(Stored(kNqtKey, "UserManager"), "UserManager\tdword\t1\n");
            EXPECT_EQ(Stored(kNqtKey, "MailGroup"), std::string("MailGroup\tsz\t") + c.group + "\n");
            EXPECT_EQ(Stored(kNqtKey, "Membership"), "Membership\tsz\t\n");
            EXPECT_EQ(Stored(kNqtKey, "ExportPassword"), "<none>"); // the manager's, not the panel's
            EXPECT_EQ(Tool("zovnet", {"right", "list", c.group}), c.granted ? "SeBatchLogonRight\n" : "");
        }
        // The context ends at 1 whatever was stored, 0 and 7 included.
        EXPECT_EQ(context.userManager, 1);
        EXPECT_EQ(context.membership, c.membership);
        EXPECT_EQ(context.mailGroup, c.group);
        std::string groups = Tool("zovnet", {"group", "list"});
        // The match covers the name, the comment and the line end, so a group of that name made
        // without the comment does not count.
        EXPECT_EQ(groups.find("NQTUsers\tMail server user's group\n") != std::string::npos, c.groupMade) << groups;
        EXPECT_EQ(events_, c.asked ? Events{"account mode"} : Events{}); // no box, a failed grant included
    }
}

struct OrderCase {
    const char* name;
    bool registered;
    std::vector<int> answers;
    Events expected;
};

TEST_F(StartupTest, RegistrationQuestionComesAfterTheAccountModeAndBeforeTheSheet)
{
    const std::string question =
        std::string("box ZovControl|") + kRegisterQuestion + "|" + std::to_string(MB_YESNO | MB_ICONEXCLAMATION);
    const std::string stopped =
        std::string("box ZovControl|") + kStoppedExecution + "|" + std::to_string(MB_OK | MB_ICONEXCLAMATION);
    const OrderCase cases[] = {
        {"registered: no question", true, {}, {"account mode", "sheet", "launch /opt/zov-panel/bin/zovmanager"}},
        {"Yes: the services, then the sheet",
         false,
         {IDYES},
         {"account mode", question, "register", "sheet", "launch /opt/zov-panel/bin/zovmanager"}},
        {"No: only the message", false, {IDNO}, {"account mode", question, stopped}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZovRoot root("zov-startup");
        if (c.registered) {
            RegisterReceiver();
        }
        events_.clear();
        port_.answers = c.answers;
        PanelContext context;
        context.programDir = "/opt/zov-panel/bin";
        // FALSE is expected in all three cases, after a finished sheet as well as after No, so
        // only the events and the stored values tell them apart.
        EXPECT_EQ(InitInstance(context, dialog_, hooks_), FALSE);
        EXPECT_EQ(events_, c.expected);
        // The suite key comes first; the sheet's writes only with a sheet.
        EXPECT_NE(Stored(kNqtKey, "UserManager"), "<none>");
        // Derived from the expected events: true for the registered case and for Yes. After No,
        // UserManager is stored but AutoCreateInboxDir is not, so the question falls between those
        // two writes.
        bool sheet = std::find(c.expected.begin(), c.expected.end(), "sheet") != c.expected.end();
        EXPECT_EQ(Stored(kNqtKey, "AutoCreateInboxDir") != "<none>", sheet);
    }
}

struct ManagerCase {
    const char* name;
    std::string domains; // DomainNamesAreLocal's bytes ("" none)
    std::optional<DWORD> switchAtLoad;
    // Written while the sheet runs, as an Apply would; empty leaves the switch as it was.
    std::optional<DWORD> switchAppliedBySheet;
    Events expected;
};

// There are two decisions. Before the sheet, the manager starts if the first local domain name is
// not empty and the switch is on; a missing switch counts as on. Without such a name, the switch
// as it stands after the sheet decides. A domain gets no second chance: 0 at load and 1 from the
// sheet still launches nothing.
TEST_F(StartupTest, AccountManagerStartsBeforeTheSheetOnlyWithALocalDomain)
{
    const std::string launch = "launch /opt/zov-panel/bin/zovmanager";
    // Lengths are given because the bytes hold NULs, at which a plain string constructor would
    // stop: example.test is 12 characters plus its NUL, 13 in all, and 14 with a NUL in front. The
    // last value is 5001 bytes, so its only NUL lies beyond the first 4096 and it counts as no
    // domain.
    const ManagerCase cases[] = {
        {"domain, switch on: before", std::string("example.test\0", 13), std::nullopt, std::nullopt, {launch, "sheet"}},
        {"domain, switch on, turned off in the sheet: before only",
         std::string("example.test\0", 13),
         1,
         0,
         {launch, "sheet"}},
        {"domain, switch off: none", std::string("example.test\0", 13), 0, 1, {"sheet"}},
        {"no domain, switch on: after", "", std::nullopt, std::nullopt, {"sheet", launch}},
        {"no domain, turned off in the sheet: none", "", 1, 0, {"sheet"}},
        {"no domain, turned on in the sheet: after", "", 0, 1, {"sheet", launch}},
        {"empty first name: after", std::string("\0example.test\0", 14), std::nullopt, std::nullopt, {"sheet", launch}},
        {"past the 4096 bytes read at start: after",
         std::string(5000, 'a') + std::string(1, '\0'),
         std::nullopt,
         std::nullopt,
         {"sheet", launch}},
    };
    for (const ManagerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZovRoot root("zov-startup");
        RegEnsureKey(nullptr, kNqtKey);
        if (!c.domains.empty()) {
            RegWriteBinaryRoot(nullptr, kNqtKey, "DomainNamesAreLocal", c.domains.data(),
                               static_cast<DWORD>(c.domains.size()));
        }
        if (c.switchAtLoad) {
            RegWriteDwordRoot(nullptr, kNqtKey, "AccountManager", *c.switchAtLoad);
        }
        std::optional<DWORD> applied = c.switchAppliedBySheet;
        // Captures applied by value, since the hook stays in hooks_ after this pass of the loop
        // has ended and its locals are gone.
        hooks_.runSheet = [this, applied](PanelContext&) {
            events_.push_back("sheet");
            if (applied) {
                RegWriteDwordRoot(nullptr, kNqtKey, "AccountManager", *applied);
            }
        };
        events_.clear();
        BuildPropertySheet(context_, hooks_);
        EXPECT_EQ(events_, c.expected);
    }
}

TEST_F(StartupTest, SheetStartMakesTheKeysSetsAutoCreateInboxDirAndLoadsThePages)
{
    RegEnsureKey(nullptr, kNqtKey);
    // Starts at 0 so that the final 1 shows an overwrite and not just a default for a missing
    // value.
    RegWriteDwordRoot(nullptr, kNqtKey, "AutoCreateInboxDir", 0);
    RegEnsureKey(nullptr, kZovdsKey);
    RegWriteStringRoot(nullptr, kZovdsKey, "SendGateway", "relay.example.net");
    // The checks sit in the hook because the settings must be loaded by the time the sheet runs.
    // SendGateway comes from the store; PostMaster is not written by this test and is expected at
    // its default.
    hooks_.runSheet = [this](PanelContext& context) {
        events_.push_back("sheet");
        EXPECT_EQ(context.settings.SendGateway, "relay.example.net");
        EXPECT_EQ(context.settings.PostMaster, "administrator");
    };
    BuildPropertySheet(context_, hooks_);
    // One sheet and, as no domain is stored here, one launch after it. The count also proves that
    // something ran; checks in a hook that is not called would be skipped unnoticed.
    ASSERT_EQ(events_.size(), 2u);
    for (const char* key :
         {"SOFTWARE\\KAVRO\\NQT\\Aliases", "SOFTWARE\\KAVRO\\NQT\\Lists", "SOFTWARE\\ZOV\\NQT\\Domain",
          "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber", "SYSTEM\\CurrentControlSet\\Services\\SMTPDLV\\Parameters",
          "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D\\Parameters"}) {
        int exit = -1;
        Tool("zovreg", {"keys", key}, &exit);
        EXPECT_EQ(exit, 0) << key;
    }
    EXPECT_EQ(Stored(kNqtKey, "AutoCreateInboxDir"), "AutoCreateInboxDir\tdword\t1\n");
}

// The real launch: the program beside the panel, by its absolute path (a
// zovmanager on PATH is not run); a missing one is silent.
TEST_F(StartupTest, AccountManagerIsRunFromThePanelDirectoryAndAMissingOneIsSilent)
{
    std::string dir = root_.path() + "/bin";
    std::string decoy = root_.path() + "/decoy";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(decoy);
    std::string mark = root_.path() + "/ran";
    for (const std::string& d : {dir, decoy}) {
        std::ofstream(d + "/zovmanager") << "#!/bin/sh\necho " << d << " >>'" << mark << ".tmp' && mv '" << mark
                                         << ".tmp' '" << mark << "'\n";
        chmod((d + "/zovmanager").c_str(), 0755);
    }
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (decoy + ":" + path).c_str(), 1);
    // An empty hook selects the built-in launch; the one from SetUp would only log.
    hooks_.launch = nullptr;
    context_.programDir = dir;
    BuildPropertySheet(context_, hooks_);
    setenv("PATH", path.c_str(), 1);

    // The script renames its line into place: once the file is there it is whole.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The program may still be running when BuildPropertySheet returns, so the mark is polled for.
    // After 60 seconds without it, line stays empty and the comparison fails.
    while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(mark);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, dir);

    events_.clear();
    context_.programDir = root_.path() + "/nowhere";
    BuildPropertySheet(context_, hooks_);
    EXPECT_EQ(events_, Events{"sheet"}); // no box
}

TEST_F(StartupTest, ReceiverCountsAsRegisteredOnlyWithItsServiceType)
{
    EXPECT_EQ(IsReceiverRegistered(), 0);
    RegEnsureKey(nullptr, kZovrsParameters); // Parameters alone are no service
    EXPECT_EQ(IsReceiverRegistered(), 0);
    RegisterReceiver();
    EXPECT_EQ(IsReceiverRegistered(), 1);
}

} // namespace
