// The Relay, Logging and Mail filter pages without a display: what each
// shows from the start-up load, what its Apply stores (read back with
// zovreg and with the services' own loaders), and the input each refuses
// with nothing written.
#include "access/server/settings.h"
#include "control/core/filterpage.h"
#include "control/core/logpage.h"
#include "control/core/relaypage.h"
#include "control/core/tests/controltest.h"
#include "delivery/zovds/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the cores of three settings pages without widgets and compares what they store with the
// text read back from the registry. A test seeds registry values, builds a page on the shared
// context_, calls Open, changes the page's public fields as a user would, and finishes with Apply.
// Messages are collected through TakeBoxes, and each expectation on it covers those raised since
// the previous call. The services' own loaders are then run on the same keys, so a page and a
// service that disagree on a name or format fail here.
class TablePagesTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        MakeServiceKeys();
    }

    // The sheet's start: the load, then the page's first showing.
    void Open(ControlPage& page)
    {
        // The page is already constructed when the settings are loaded, so what it shows has to
        // come from the two calls below. Tests seed the registry before Open for the same reason.
        LoadPanelSettings(context_.settings);
        page.OnInitDialog();
        page.OnSetActive();
    }
    // OK or Apply on one page: the check, then the writes.
    static bool Apply(ControlPage& page)
    {
        // A refused check returns before OnApply, so a false result means the write step was not
        // run at all.
        if (!page.CheckApply()) {
            return false;
        }
        page.OnApply();
        return true;
    }

    // One value as `zovreg get` prints it ("<none>" when absent).
    static std::string Get(const std::string& key, const std::string& name)
    {
        std::string line = RegLine(key, name);
        return line.empty() ? "<none>" : line;
    }
    static std::string Dword(const char* name, DWORD value)
    {
        // Builds the expected line in the same format, with the number in decimal:
        // Dword("RCPTMaximum", 7) gives "RCPTMaximum", a tab, "dword", a tab and "7".
        return std::string(name) + "\tdword\t" + std::to_string(value);
    }

    // Being a fixture member, it is new for each test and outlives the local pages that are built
    // on it.
    PanelContext context_;
};

// ---- Relay ---------------------------------------------------------------

TEST_F(TablePagesTest, RelayShowsTheStoredLimitsAndAppliesTypedOnes)
{
    // MailInBoxSize is left out on purpose: the "0" expected for it below is what the page shows
    // for an absent value.
    RegWriteDwordRoot(nullptr, kNqtKey, "MailInMaxSize", 1048576);
    RegWriteDwordRoot(nullptr, kNqtKey, "RCPTMaximum", 50);
    CRelay page(context_);
    Open(page);
    EXPECT_STREQ(page.Title(), "Relay");
    EXPECT_EQ(page.mailInMaxSize, "1048576");
    EXPECT_EQ(page.mailInBoxSize, "0");
    EXPECT_EQ(page.rcptMaximum, "50");

    // Both ends of the DWORD range must be accepted, and "007" must be stored as the number 7,
    // without its leading zeros.
    page.mailInMaxSize = "0";
    page.mailInBoxSize = "4294967295";
    page.rcptMaximum = "007";
    ASSERT_TRUE(Apply(page));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
    EXPECT_EQ(Get(kNqtKey, "MailInMaxSize"), Dword("MailInMaxSize", 0));
    EXPECT_EQ(Get(kNqtKey, "MailInBoxSize"), Dword("MailInBoxSize", 4294967295u));
    EXPECT_EQ(Get(kNqtKey, "RCPTMaximum"), Dword("RCPTMaximum", 7));
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.MailInMaxSize, 0u);
    EXPECT_EQ(agent.MailInBoxSize, 4294967295u);
}

TEST_F(TablePagesTest, RelayRefusesWhatIsNoUnsignedNumberAndWritesNothing)
{
    struct Case {
        const char* maxSize;
        const char* boxSize;
        const char* rcpt;
        const char* box;
    };
    // Signs, a leading space, trailing letters and an empty text are refused, and so is
    // 4294967296, one more than a DWORD holds. Fields are checked in the order of the columns and
    // the first bad one ends the check: the last row has three bad texts but expects a single
    // message.
    const Case cases[] = {
        {"", "0", "0", "MailInMaxSize: a number from 0 to 4294967295"},
        {"-1", "0", "0", "MailInMaxSize: a number from 0 to 4294967295"},
        {"1", "+5", "0", "MailInBoxSize: a number from 0 to 4294967295"},
        {"1", "12k", "0", "MailInBoxSize: a number from 0 to 4294967295"},
        {"1", "2", " 3", "RCPTMaximum: a number from 0 to 4294967295"},
        {"1", "2", "4294967296", "RCPTMaximum: a number from 0 to 4294967295"},
        {"99999999999", "x", "y", "MailInMaxSize: a number from 0 to 4294967295"},
    };
    // The registry is not reset between turns, so a value written by one case would also fail the
    // cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maxSize) + "|" + c.boxSize + "|" + c.rcpt);
        CRelay page(context_);
        Open(page);
        page.mailInMaxSize = c.maxSize;
        page.mailInBoxSize = c.boxSize;
        page.rcptMaximum = c.rcpt;
        EXPECT_FALSE(Apply(page));
        EXPECT_EQ(TakeBoxes(), std::vector<std::string>{c.box});
        // A sheet that applies anyway still writes nothing bad.
        page.OnApply();
        // All three names are looked up, the well-typed ones too: with "1", "+5", "0" the good
        // MailInMaxSize must not be stored either, so a partial write is caught.
        for (const char* name : {"MailInMaxSize", "MailInBoxSize", "RCPTMaximum"}) {
            EXPECT_EQ(Get(kNqtKey, name), "<none>") << name;
        }
    }
}

// ---- Logging -------------------------------------------------------------

TEST_F(TablePagesTest, LoggingWritesEachSwitchIntoTheOldAndTheOwnKey)
{
    // An old installation left the IMAP4 log on in the legacy key.
    RegEnsureKey(nullptr, kImap4dParameters);
    // This switch is on in the legacy key only, while MailOutlogEnabled below is on in the
    // service's own key only. The page must show both as on, so its load has to take either place
    // into account.
    RegWriteDwordRoot(nullptr, kImap4dParameters, "Imap4LogEnabled", 1);
    RegEnsureKey(nullptr, kZovdsParameters);
    RegWriteDwordRoot(nullptr, kZovdsParameters, "MailOutlogEnabled", 1);
    RegWriteDwordRoot(nullptr, kZovrsKey, "AcceptlogEnabled", 1);
    CLog page(context_);
    Open(page);
    EXPECT_STREQ(page.Title(), "Logging");
    EXPECT_FALSE(page.mailInlog);
    EXPECT_TRUE(page.mailOutlog);
    EXPECT_FALSE(page.pop3Log);
    EXPECT_TRUE(page.imap4Log);
    EXPECT_TRUE(page.acceptlog);
    EXPECT_FALSE(page.senderlog);

    // Each switch is set to the opposite of what was loaded, so a value that is merely left alone
    // cannot pass.
    page.mailInlog = true;
    page.mailOutlog = false;
    page.pop3Log = true;
    page.imap4Log = false;
    page.acceptlog = false;
    page.senderlog = true;
    ASSERT_TRUE(Apply(page));
    struct Value {
        const char* key;
        const char* name;
        DWORD value;
    };
    // The first four rows pair a legacy key with the service's own key, and both must get the same
    // value; the last two switches have one key each. For IMAP4 this means the seeded legacy 1 has
    // to be overwritten with 0.
    const Value values[] = {
        {kSmtprcvParameters, "MailInlogEnabled", 1},  {kZovrsParameters, "MailInlogEnabled", 1},
        {kSmtpdlvParameters, "MailOutlogEnabled", 0}, {kZovdsParameters, "MailOutlogEnabled", 0},
        {kPop3dParameters, "Pop3LogEnabled", 1},      {kZovpop3dParameters, "Pop3LogEnabled", 1},
        {kImap4dParameters, "Imap4LogEnabled", 0},    {kZovimap4dParameters, "Imap4LogEnabled", 0},
        {kZovrsKey, "AcceptlogEnabled", 0},           {kZovdsKey, "SenderlogEnabled", 1},
    };
    for (const Value& v : values) {
        EXPECT_EQ(Get(v.key, v.name), Dword(v.name, v.value)) << v.key;
    }
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.MailOutlogEnabled, 0u);
    EXPECT_EQ(agent.SenderlogEnabled, 1u);
    POP3D_SETTINGS pop3;
    LoadPop3dSettings(kPop3Program, &pop3);
    EXPECT_EQ(pop3.Pop3LogEnabled, 1u);
    // The legacy key held 1 before the apply, so a 0 here shows that the old setting no longer
    // wins.
    IMAP4D_SETTINGS imap4;
    LoadImap4dSettings(kImap4Program, &imap4);
    EXPECT_EQ(imap4.Imap4LogEnabled, 0u);
}

TEST_F(TablePagesTest, CopyListLoadsOnceSortedAndStoresDuplicatesAsTyped)
{
    // The length is given because a plain C string would end at the first NUL. Each address has 13
    // characters and its NUL, so three entries make 3 * 14 = 42 bytes. An address starting with an
    // octal digit could not follow \0 directly, as the digit would become part of the escape.
    const std::string stored("b@example.com\0A@example.com\0c@example.net\0", 42);
    RegWriteBinaryRoot(nullptr, kNqtKey, "MailInCopy", stored.data(), static_cast<DWORD>(stored.size()));
    CLog page(context_);
    Open(page);
    EXPECT_EQ(page.loadedCount, 3);
    EXPECT_EQ(page.copyList, (std::vector<std::string>{"A@example.com", "b@example.com", "c@example.net"}));

    // A selection goes into the edit; Delete removes the selected entry.
    page.copyAddress = "typed";
    // Row 1 counts in the sorted list, not in the stored order, so it is the address that was
    // stored first.
    page.OnCopyAddressSelChange(1);
    EXPECT_EQ(page.copyAddress, "b@example.com");
    page.OnDeleteCopyAddress();
    EXPECT_EQ(page.copyList, (std::vector<std::string>{"A@example.com", "c@example.net"}));
    page.OnDeleteCopyAddress(); // nothing selected any more
    EXPECT_EQ(page.copyList.size(), 2u);

    // No duplicate test: the same address twice is stored twice, in order.
    for (const char* typed : {"B@example.com", "b@example.com", "", "B@example.com"}) {
        page.copyAddress = typed;
        // An empty text is turned down without a message, which the last TakeBoxes of this test
        // confirms.
        EXPECT_EQ(page.OnAddCopyAddress(), typed[0] != '\0') << typed;
        EXPECT_EQ(page.copyAddress, "");
    }
    // The order ignores case, and an equal address goes behind those already there: "B", "b", "B"
    // stay as typed, where a bytewise sort would put both capitals first.
    EXPECT_EQ(page.copyList, (std::vector<std::string>{"A@example.com", "B@example.com", "b@example.com",
                                                       "B@example.com", "c@example.net"}));
    ASSERT_TRUE(Apply(page));
    // Five entries of 14 bytes, each closed by 00, give 70 bytes; no further NUL ends the list.
    EXPECT_EQ(Get(kNqtKey, "MailInCopy"), "MailInCopy\tbinary\t"
                                          "41406578616d706c652e636f6d00"
                                          "42406578616d706c652e636f6d00"
                                          "62406578616d706c652e636f6d00"
                                          "42406578616d706c652e636f6d00"
                                          "63406578616d706c652e6e657400");
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.MailInCopy, page.copyList);

    // A list emptied by the user is not loaded again at the next showing:
    // the Apply stores it empty.
    page.copyList.clear();
    page.OnSetActive();
    EXPECT_TRUE(page.copyList.empty());
    ASSERT_TRUE(Apply(page));
    EXPECT_EQ(Get(kNqtKey, "MailInCopy"), "MailInCopy\tbinary\t");
    // The same agent object still holds five addresses, so the loader must replace the list and
    // not add to it.
    LoadDeliveryAgentSettings(agent);
    EXPECT_TRUE(agent.MailInCopy.empty());
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
}

TEST_F(TablePagesTest, CopyAddressesPastTheListsBytesAreRefused)
{
    CLog page(context_);
    Open(page);
    // 15 names of 255 characters and their NULs: 3840 bytes; 255 bytes
    // remain below the readers' 4096 with their closing NUL.
    for (char c = 'a'; c < 'a' + 15; ++c) {
        page.copyAddress = std::string(255, c);
        ASSERT_TRUE(page.OnAddCopyAddress());
    }
    struct Case {
        std::string typed;
        bool added;
        const char* box;
    };
    // The cases share one page and depend on their order. With 3840 bytes used, 255 characters and
    // a NUL would make 4096 and are refused, while 254 and a NUL make exactly 4095 and fit; after
    // that even "z", which needs 2 bytes, is too much. The 257 characters break both limits, and
    // the limit for a single address is the one reported.
    const Case cases[] = {
        {std::string(257, 'x'), false, "Copy address: at most 256 characters"},
        {"tab\there", false, "Copy address: It has an invalid character."},
        {std::string(255, 'y'), false, "MailInCopy: at most 4095 bytes"},
        {std::string(254, 'y'), true, nullptr}, // 4095 bytes in all
        {"z", false, "MailInCopy: at most 4095 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 8) + " (" + std::to_string(c.typed.size()) + ")");
        page.copyAddress = c.typed;
        EXPECT_EQ(page.OnAddCopyAddress(), c.added);
        EXPECT_EQ(TakeBoxes(), c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
        EXPECT_EQ(page.copyAddress, c.added ? "" : c.typed) << "a refused text stays in the edit";
    }
    ASSERT_TRUE(Apply(page));
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.MailInCopy.size(), 16u);
    EXPECT_EQ(agent.MailInCopy, page.copyList);

    // A list that no reader could take refuses the whole apply.
    page.copyList.push_back("z");
    // The 5 is a marker that no switch would write; finding it unchanged shows that CheckApply
    // stores nothing.
    RegWriteDwordRoot(nullptr, kZovdsKey, "SenderlogEnabled", 5);
    EXPECT_FALSE(page.CheckApply());
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"MailInCopy: at most 4095 bytes"});
    EXPECT_EQ(Get(kZovdsKey, "SenderlogEnabled"), Dword("SenderlogEnabled", 5));
}

// ---- Mail filter ---------------------------------------------------------

TEST_F(TablePagesTest, FilterSwitchEnablesTheEditButtonsAndIsApplied)
{
    for (DWORD stored : {0u, 1u}) {
        SCOPED_TRACE(stored);
        RegWriteDwordRoot(nullptr, kZovrsKey, "VirusCheck", stored);
        CVilus page(context_);
        Open(page);
        EXPECT_STREQ(page.Title(), "Mail filter");
        EXPECT_EQ(page.EditButtonsEnabled(), stored == 1) << "right after the first showing";
        // Switches to the opposite of the stored state: a stored 0 turns the filter on, must
        // enable the buttons before any apply, and is then written as 1.
        page.OnFilterCheck(stored == 0);
        EXPECT_EQ(page.EditButtonsEnabled(), stored == 0);
        ASSERT_TRUE(Apply(page));
        EXPECT_EQ(Get(kZovrsKey, "VirusCheck"), Dword("VirusCheck", stored == 0 ? 1 : 0));
        DeliveryAgentSettings agent;
        LoadDeliveryAgentSettings(agent);
        EXPECT_EQ(agent.VirusCheck, stored == 0 ? 1u : 0u);
    }
}

} // namespace
