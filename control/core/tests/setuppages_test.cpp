// The Setup and Domain pages without a display: what they load, the order
// and bytes of their applies (read back with zovreg, zovnet and the
// services' own loaders), the DNS and domain lists, the mail group rule,
// the "Detail" dialog and the input they refuse with nothing written.
#include "access/server/settings.h"
#include "common/editreg/registryroot.h"
#include "common/winaccount/winaccount.h"
#include "control/core/dirpage.h"
#include "control/core/setuppage.h"
#include "control/core/tests/controltest.h"
#include "control/core/tests/setupfakes.h"
#include "delivery/zovds/settings.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Parent of the per-domain values. MakeKeys makes this key and its AcountNumber subkey only, so a
// test that needs the four text keys below has to make them itself.
constexpr const char kDomainKey[] = "SOFTWARE\\ZOV\\NQT\\Domain";
constexpr const char kAcountNumberKey[] = "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber";
// The order matters to the "Detail" test, which picks the SMTP address as element 0, the POP3
// address as element 1 and the folder as element 3. The loops over the array treat the four alike.
const char* const kDomainTextKeys[] = {"SOFTWARE\\ZOV\\NQT\\Domain\\SmtpIP", "SOFTWARE\\ZOV\\NQT\\Domain\\Pop3IP",
                                       "SOFTWARE\\ZOV\\NQT\\Domain\\Imap4IP", "SOFTWARE\\ZOV\\NQT\\Domain\\Folder"};

// A box port that also runs a probe when a box shows (to see what was
// written before it).
class ProbingPort : public RecordingMessagePort {
public:
    // Runs before the box is recorded, so it sees the registry as it stands when the box appears.
    // An empty function is skipped, which lets most tests leave it unset.
    std::function<void()> probe;
    int Show(const std::string& text, const std::string& caption, unsigned type) override
    {
        if (probe) {
            probe();
        }
        return RecordingMessagePort::Show(text, caption, type);
    }
};

// Shared ground of the tests below. A test builds a page from Loaded(), which reads the registry
// at that moment, so values a case needs at load time must be stored before the page is
// constructed. OnSetActive then brings in the DNS or domain list, and CheckApply followed by
// OnApply stands for the sheet's apply.
class ControlSetupPagesTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        MakeKeys();
        // The pages' boxes go to port_ from here on, which is how tests count refusals and read
        // their texts.
        SetManagerMessagePort(&port_);
    }
    // The keys the panel's start makes.
    static void MakeKeys()
    {
        MakeServiceKeys();
        // The four text keys under Domain are left out on purpose: the "Detail" test relies on
        // their absence to show that OK does not make them.
        for (const char* k : {kDomainKey, kAcountNumberKey}) {
            RegEnsureKey(nullptr, k);
        }
    }
    // The start-up load into the sheet's context.
    PanelContext& Loaded()
    {
        // Only the settings member is reloaded, and the same context object is returned on each
        // call. Pages built in one test therefore share it, and whatever an apply leaves in the
        // context can be read back from context_.
        LoadPanelSettings(context_.settings);
        return context_;
    }

    // Gives two lower-case digits a byte, high half first, to match how RegLine prints a binary
    // value: 'a' is 0x61, so 6 and then 1 give "61", and a NUL gives "00".
    static std::string Hex(const std::string& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        // The loop variable is unsigned because a plain char may be negative for bytes over 127,
        // and the shift would then index in front of the digits.
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
    // Stores a list of names that each end in a NUL. The length comes from the string object, so
    // callers must build it with an explicit count; a plain literal would stop at the first NUL
    // and store one name without its end.
    static void SetNames(const std::string& bytes)
    {
        RegWriteBinaryRoot(nullptr, kNqtKey, "DomainNamesAreLocal", bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    // Joins caption and text so that one comparison covers both. Boxes pile up over a whole test,
    // so looping tests look at back() or compare the count with the one taken before the step.
    std::vector<std::string> CaptionedBoxes() const
    {
        std::vector<std::string> texts;
        for (const auto& b : port_.boxes()) {
            texts.push_back(b.caption + ": " + b.text);
        }
        return texts;
    }

    ProbingPort port_;
    PanelContext context_;
    // Its queue and its record of openings last for the whole test, so shown[1] is the second
    // opening of the test, whichever domain it was for.
    FakeDomainDetailDialog detail_;
};

// ---- Setup page ----

TEST_F(ControlSetupPagesTest, DnsListShowsTheStoredOrderAndIsReadOncePerSheet)
{
    struct Case {
        const char* name;
        std::string stored; // "" with `absent`
        bool absent;
        std::vector<std::string> shown;
    };
    const std::string longEntry = "0000:0000:0000:0000:0000:ffff:192.168.100.200"; // 45 characters
    // The last two cases pin the edge of what is read: 511 characters come back whole, while 512
    // give an empty list and not one cut to 511.
    const Case cases[] = {
        {"nothing stored", "", true, {}},
        {"stored order, not sorted", "192.0.2.9 192.0.2.1 ::1", false, {"192.0.2.9", "192.0.2.1", "::1"}},
        {"runs of blanks give no empty entries", "  192.0.2.1   192.0.2.2 ", false, {"192.0.2.1", "192.0.2.2"}},
        {"a stored entry over 40 characters is kept whole", longEntry + " 192.0.2.1", false, {longEntry, "192.0.2.1"}},
        {"511 characters are read", std::string(511, 'a'), false, {std::string(511, 'a')}},
        {"512 characters read as empty", std::string(512, 'a'), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one registry, so the value of the case before is removed first;
        // otherwise an absent case would see it.
        RegRemoveValue(nullptr, kNameServerKey, "NameServer");
        if (!c.absent) {
            RegWriteStringRoot(nullptr, kNameServerKey, "NameServer", c.stored.c_str());
        }
        // A new page for each case is what makes the list be read again, since one page reads it
        // only at its first showing.
        CDir page(Loaded());
        page.OnSetActive();
        EXPECT_EQ(page.dnsServers, c.shown);
    }

    // A list emptied by the administrator is not read again at the next showing.
    RegWriteStringRoot(nullptr, kNameServerKey, "NameServer", "192.0.2.1 192.0.2.2");
    CDir page(Loaded());
    page.OnSetActive();
    ASSERT_EQ(page.dnsServers.size(), 2u);
    // Index 0 is deleted twice because the second address moves up once the first is gone. The
    // selection is set again each time, so the test does not depend on what a delete leaves
    // selected.
    for (int i = 0; i < 2; ++i) {
        page.dnsSelected = 0;
        page.OnDeleteDnsServer();
    }
    // The registry still holds both addresses here, so a second read would bring them back and
    // undo the administrator's deletes.
    page.OnSetActive();
    EXPECT_TRUE(page.dnsServers.empty());
    page.OnApply();
    // An emptied list is stored as an empty string. A value that does not exist would give an
    // empty line from RegLine, without name and type.
    EXPECT_EQ(RegLine(kNameServerKey, "NameServer"), "NameServer\tsz\t");
}

TEST_F(ControlSetupPagesTest, ApplyWritesTheValuesThenShowsTheRestartMessageThenWritesNameServer)
{
    CDir page(Loaded());
    EXPECT_STREQ(page.Title(), "Setup");
    page.OnSetActive();
    page.sendGateway = "relay.example.net";
    page.mailForward = true;
    page.mailSpoolDir = "/srv/zov/spool";
    page.mailInBoxDir = "/home/%USERNAME%/Mail";
    page.accountManager = false;
    // B sorts before A and still follows it.
    for (const char* a : {"192.0.2.20", "192.0.2.10", "2001:db8::53"}) {
        page.dnsServer = a;
        ASSERT_TRUE(page.OnAddDnsServer());
        EXPECT_EQ(page.dnsServer, "");
    }
    // Filled by the probe while the box is up. The empty third entry expected below means that
    // NameServer does not exist yet at that moment, while the other two values are already
    // written.
    std::vector<std::string> atBox;
    port_.probe = [&] {
        atBox = {RegLine(kZovdsKey, "SendGateway"), RegLine(kNqtKey, "AccountManager"), RegLine(kNameServerKey, "NameServer")};
    };
    // The check runs before the apply and stays silent when the input is good, so the one box
    // counted below can only come from OnApply.
    ASSERT_TRUE(page.CheckApply());
    EXPECT_TRUE(port_.boxes().empty());
    page.OnApply();

    ASSERT_EQ(port_.boxes().size(), 1u);
    EXPECT_EQ(port_.boxes()[0].text,
              "It changed setting.\nThe changed setting becomes effective after the service restarts.");
    EXPECT_EQ(port_.boxes()[0].caption, "ZovControl");
    EXPECT_EQ(port_.boxes()[0].type, MB_OK); // no icon
    EXPECT_EQ(atBox, (std::vector<std::string>{"SendGateway\tsz\trelay.example.net", "AccountManager\tdword\t0", ""}));

    EXPECT_EQ(RegLine(kZovdsKey, "MailForward"), "MailForward\tdword\t1");
    EXPECT_EQ(RegLine(kNqtKey, "MailSpoolDir"), "MailSpoolDir\tsz\t/srv/zov/spool");
    // The reference in the folder is stored as typed and not expanded by the page.
    EXPECT_EQ(RegLine(kNqtKey, "MailInBoxDir"), "MailInBoxDir\tsz\t/home/%USERNAME%/Mail");
    EXPECT_EQ(RegLine(kNameServerKey, "NameServer"), "NameServer\tsz\t192.0.2.20 192.0.2.10 2001:db8::53");
    // Reading back with the delivery agent's own loader shows that name, type and place of the
    // values are those the service looks for, which the raw registry lines alone would not.
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.SendGateway, "relay.example.net");
    EXPECT_EQ(agent.MailForward, 1u);
    EXPECT_EQ(agent.NameServer, "192.0.2.20 192.0.2.10 2001:db8::53");
    PanelSettings again;
    LoadPanelSettings(again);
    EXPECT_EQ(again.AccountManager, 0u);

    // Every apply shows it, also when only the DNS list changed.
    page.dnsSelected = 1;
    // Removes the middle one of three addresses, so the result also shows that the other two keep
    // their order.
    page.OnDeleteDnsServer();
    page.OnApply();
    EXPECT_EQ(port_.boxes().size(), 2u);
    EXPECT_EQ(RegLine(kNameServerKey, "NameServer"), "NameServer\tsz\t192.0.2.20 2001:db8::53");
}

TEST_F(ControlSetupPagesTest, DnsAddRefusesWhatTheListCannotHoldAndChangesNothing)
{
    struct Case {
        const char* name;
        const char* typed;
        const char* box; // nullptr: taken
    };
    const Case cases[] = {
        {"40 characters", "0000:0000:0000:0000:0000:ffff:10.10.10.1", nullptr},
        {"41 characters", "0000:0000:0000:0000:0000:ffff:10.10.10.10", "DNS Server: at most 40 characters"},
        {"a host name", "ns1.example.net", "DNS Server: an IPv4 or IPv6 address"},
        {"two addresses with a blank", "192.0.2.1 192.0.2.2", "DNS Server: an IPv4 or IPv6 address"},
        {"a blank around an address", " 192.0.2.1", "DNS Server: an IPv4 or IPv6 address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDir page(Loaded());
        page.OnSetActive();
        page.dnsServer = c.typed;
        // The port is shared by the cases, so a refusal is measured as one box more than before
        // and not as a total.
        size_t boxes = port_.boxes().size();
        EXPECT_EQ(page.OnAddDnsServer(), c.box == nullptr);
        if (c.box) {
            ASSERT_EQ(port_.boxes().size(), boxes + 1);
            EXPECT_EQ(CaptionedBoxes().back(), std::string("ZovControl: ") + c.box);
            EXPECT_TRUE(page.dnsServers.empty());
            // A refused text stays in the edit for correction, whereas a taken one is cleared from
            // it.
            EXPECT_EQ(page.dnsServer, c.typed);
        } else {
            EXPECT_EQ(page.dnsServers, std::vector<std::string>{c.typed});
        }
    }

    // 32 entries of 15 characters joined by blanks are 511: one more does not fit.
    CDir page(Loaded());
    page.OnSetActive();
    for (int i = 0; i < 32; ++i) {
        page.dnsServer = "255.255.255.255";
        ASSERT_TRUE(page.OnAddDnsServer()) << i;
    }
    page.dnsServer = "1.1.1.1";
    EXPECT_FALSE(page.OnAddDnsServer());
    EXPECT_EQ(CaptionedBoxes().back(), "ZovControl: DNS Server: at most 511 characters in all");
    EXPECT_EQ(page.dnsServers.size(), 32u);
    port_.probe = nullptr;
    page.OnApply();
    EXPECT_EQ(RegLine(kNameServerKey, "NameServer").size(), std::string("NameServer\tsz\t").size() + 511);
    // The limit on adding equals what the loader reads. One character more would be read as empty,
    // so the whole list would be lost at the next start and not just its last entry.
    CDir reread(Loaded());
    reread.OnSetActive();
    EXPECT_EQ(reread.dnsServers.size(), 32u);
}

// Texts over what the services read are refused naming field and limit;
// a stored text is shown whole, so a value stored too long is refused too.
TEST_F(ControlSetupPagesTest, SetupTextsOverTheServicesLimitsAreRefusedWithNothingWritten)
{
    struct Case {
        const char* name;
        // Applied after the load and the DNS add, just before the check, so each case changes one
        // text of an otherwise good page.
        std::function<void(CDir&)> edit;
        const char* storedSpool; // a MailSpoolDir stored before the load
        const char* box;
    };
    // Must outlive the table, which keeps only a pointer to its characters.
    const std::string storedLong(200, 's');
    // Each typed text is one character over its limit; the leading slash counts, so "/" and 127
    // letters make 128.
    const Case cases[] = {
        {"gateway of 256", [](CDir& p) { p.sendGateway = std::string(256, 'g'); }, nullptr,
         "SendGateway: at most 255 characters"},
        {"spool folder of 128", [](CDir& p) { p.mailSpoolDir = "/" + std::string(127, 's'); }, nullptr,
         "MailSpoolDir: at most 127 characters"},
        {"mailbox folder of 250 without a reference", [](CDir& p) { p.mailInBoxDir = "/" + std::string(249, 'm'); },
         nullptr, "MailInBoxDir: at most 249 characters"},
        {"a stored spool folder of 200, loaded whole", [](CDir&) {}, storedLong.c_str(),
         "MailSpoolDir: at most 127 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case makes the empty lines expected below mean that nothing was
        // written, by this case or an earlier one. The keys have to be made again in it.
        ScopedZovRoot fresh("zov-control-setup");
        ASSERT_TRUE(fresh.ok());
        MakeKeys();
        if (c.storedSpool) {
            RegWriteStringRoot(nullptr, kNqtKey, "MailSpoolDir", c.storedSpool);
        }
        CDir page(Loaded());
        if (c.storedSpool) {
            // The load must not cut the text to the service's limit. A silently shortened folder
            // would pass the check and then be stored as a different path.
            EXPECT_EQ(page.mailSpoolDir, c.storedSpool);
        }
        page.OnSetActive();
        // Gives the page a DNS change as well, so that a NameServer written in spite of the
        // refusal would show up at the end of the loop.
        page.dnsServer = "192.0.2.1";
        page.OnAddDnsServer();
        c.edit(page);
        size_t boxes = port_.boxes().size();
        EXPECT_FALSE(page.CheckApply());
        ASSERT_EQ(port_.boxes().size(), boxes + 1);
        EXPECT_EQ(CaptionedBoxes().back(), std::string("ZovControl: ") + c.box);
        for (const char* name : {"SendGateway", "MailForward"}) {
            EXPECT_EQ(RegLine(kZovdsKey, name), "") << name;
        }
        // MailSpoolDir is not in the list because the last case stores it itself before the load.
        for (const char* name : {"MailInBoxDir", "AccountManager"}) {
            EXPECT_EQ(RegLine(kNqtKey, name), "") << name;
        }
        EXPECT_EQ(RegLine(kNameServerKey, "NameServer"), "");
    }
}

TEST_F(ControlSetupPagesTest, GatewayTableRunsTheEditorItIsGiven)
{
    int runs = 0;
    // The editor is an optional second argument; the page without one below must take the call
    // quietly and show no box.
    CDir page(Loaded(), [&] { ++runs; });
    page.OnGatewayTable();
    EXPECT_EQ(runs, 1);
    CDir without(Loaded());
    without.OnGatewayTable(); // nothing to run, nothing happens
    EXPECT_TRUE(port_.boxes().empty());
}

// ---- Domain page ----

TEST_F(ControlSetupPagesTest, IpVersionTextIsStoredAsItsFamilyAndAnythingElseAsBoth)
{
    struct Case {
        const char* name;
        DWORD stored;          // AddressFamily before the load
        const char* shown;     // the combo text after the load
        const char* typed;     // nullptr: left as loaded
        const char* applied;
    };
    // The stored family differs from the applied one in each row, so a page that left the value
    // untouched would fail. Only the exact item texts give 0 or 1; a partial text, another case or
    // an empty combo all end as 2.
    const Case cases[] = {
        {"IPv4 only", 2, "IPv4/6", "IPv4 only", "0"},
        {"IPv6 only", 0, "IPv4 only", "IPv6 only", "1"},
        {"IPv4/6", 1, "IPv6 only", "IPv4/6", "2"},
        {"a text that is no item", 0, "IPv4 only", "IPv4", "2"},
        {"an item in other case", 0, "IPv4 only", "ipv6 only", "2"},
        {"an unknown family leaves the combo empty", 7, "", nullptr, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegWriteDwordRoot(nullptr, kNqtKey, "AddressFamily", c.stored);
        CSetup page(Loaded(), detail_);
        EXPECT_EQ(page.addressFamily, c.shown);
        if (c.typed) {
            page.addressFamily = c.typed;
        }
        ASSERT_TRUE(page.CheckApply());
        page.OnApply();
        EXPECT_EQ(RegLine(kNqtKey, "AddressFamily"), std::string("AddressFamily\tdword\t") + c.applied);
        // The POP3 loader must arrive at the same number, which ties the combo's mapping to what
        // the service reads.
        POP3D_SETTINGS pop3;
        LoadPop3dSettings(kPop3Program, &pop3);
        EXPECT_EQ(std::to_string(pop3.AddressFamily), c.applied);
    }
}

TEST_F(ControlSetupPagesTest, DomainAddCompletesAPostmasterWithoutAtAndKeepsDuplicates)
{
    // The count covers both names and both NULs: 9 + 1 + 9 + 1 = 20. They are stored in reverse
    // order so that the page's sorting shows.
    SetNames(std::string("c.example\0b.example\0", 20));
    CSetup page(Loaded(), detail_);
    EXPECT_STREQ(page.Title(), "Domain");
    page.OnInitDialog();
    page.OnSetActive();
    EXPECT_EQ(page.domainsLoaded, 2);
    EXPECT_EQ(page.domains, (std::vector<std::string>{"b.example", "c.example"}));
    // With nothing stored the default has no "@", and loading two domains does not complete it.
    // The completion comes with the add that follows.
    EXPECT_EQ(page.postMaster, "administrator");

    page.newDomain = "a.example";
    ASSERT_TRUE(page.OnAddDomain());
    EXPECT_EQ(page.postMaster, "administrator@a.example");
    EXPECT_EQ(page.newDomain, "");
    page.newDomain = "Z.example";
    ASSERT_TRUE(page.OnAddDomain());
    EXPECT_EQ(page.postMaster, "administrator@a.example"); // it holds an "@" already
    page.newDomain = "b.example";
    ASSERT_TRUE(page.OnAddDomain());
    // The order ignores case: compared by bytes, "Z" (0x5A) would sort in front of "a" (0x61). The
    // second "b.example" stays beside the first and is not dropped.
    EXPECT_EQ(page.domains,
              (std::vector<std::string>{"a.example", "b.example", "b.example", "c.example", "Z.example"}));
    page.newDomain.clear();
    EXPECT_TRUE(page.OnAddDomain()); // an empty edit adds nothing
    EXPECT_EQ(page.domains.size(), 5u);

    // The index refers to the sorted list. Selecting a domain copies its name into the edit.
    page.OnDomainSelChange(4);
    EXPECT_EQ(page.newDomain, "Z.example");

    page.OnApply();
    // Five names of 9 characters with a NUL each make 50 bytes, written in list order, duplicates
    // included, with no further NUL to close the list.
    EXPECT_EQ(RegLine(kNqtKey, "DomainNamesAreLocal"),
              "DomainNamesAreLocal\tbinary\t" +
                  Hex(std::string("a.example\0b.example\0b.example\0c.example\0Z.example\0", 50)));
    EXPECT_EQ(RegLine(kNqtKey, "PostMaster"), "PostMaster\tsz\tadministrator@a.example");
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.DomainNamesAreLocal.size(), 5u);
    EXPECT_EQ(agent.PostMaster, "administrator@a.example");
}

// The postmaster completion runs on the administrator's edits (the front
// end calls it for those only).
TEST_F(ControlSetupPagesTest, PostmasterEditedWithoutAtGetsTheFirstDomain)
{
    struct Case {
        const char* name;
        bool domains;
        const char* typed;
        const char* after;
    };
    const Case cases[] = {
        {"emptied", true, "", "@Alpha.example"},
        {"a local part", true, "hostmaster", "hostmaster@Alpha.example"},
        {"an address", true, "root@beta.example", "root@beta.example"},
        {"no domains", false, "hostmaster", "hostmaster"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the row with no domains would still find the names stored by the row
        // before.
        RegRemoveValue(nullptr, kNqtKey, "DomainNamesAreLocal");
        if (c.domains) {
            // "beta" is stored first but "Alpha" sorts first, so the expected results show that
            // the completion takes the first domain of the sorted list and not of the stored
            // bytes.
            SetNames(std::string("beta.example\0Alpha.example\0", 27));
        }
        CSetup page(Loaded(), detail_);
        page.OnSetActive();
        page.postMaster = c.typed;
        // Setting the field alone completes nothing; the call stands for the front end's report of
        // an edit.
        page.OnPostmasterChange();
        EXPECT_EQ(page.postMaster, c.after);
    }
}

TEST_F(ControlSetupPagesTest, DomainDeleteRemovesItsFiveValuesAtOnceAndAnEmptiedListStaysEmpty)
{
    for (const char* k : kDomainTextKeys) {
        RegEnsureKey(nullptr, k);
    }
    // Both domains get a value under each of the five keys, so the checks can tell the removal of
    // one domain's values from the removal of whole keys.
    for (const char* d : {"a.example", "b.example"}) {
        for (const char* k : kDomainTextKeys) {
            RegWriteStringRoot(nullptr, k, d, "x");
        }
        RegWriteDwordRoot(nullptr, kAcountNumberKey, d, 9);
    }
    SetNames(std::string("a.example\0b.example\0", 20));
    CSetup page(Loaded(), detail_);
    page.OnSetActive();

    page.OnDeleteDomain(); // nothing selected: nothing happens
    EXPECT_EQ(page.domains.size(), 2u);

    page.OnDomainSelChange(0);
    page.OnDeleteDomain();
    EXPECT_EQ(page.domains, std::vector<std::string>{"b.example"});
    EXPECT_EQ(page.newDomain, "");
    // Before any apply.
    for (const char* k : kDomainTextKeys) {
        EXPECT_EQ(RegLine(k, "a.example"), "") << k;
        EXPECT_EQ(RegLine(k, "b.example"), "b.example\tsz\tx") << k;
    }
    EXPECT_EQ(RegLine(kAcountNumberKey, "a.example"), "");
    EXPECT_EQ(RegLine(kAcountNumberKey, "b.example"), "b.example\tdword\t9");
    // Delete works at two speeds: the domain's own five values go at once, while the stored list
    // still names both domains until OnApply writes it.
    EXPECT_EQ(RegLine(kNqtKey, "DomainNamesAreLocal"),
              "DomainNamesAreLocal\tbinary\t" + Hex(std::string("a.example\0b.example\0", 20)));

    page.OnDomainSelChange(0);
    page.OnDeleteDomain();
    // Showing the page again must keep the emptied list, although the stored value still holds two
    // names at this point.
    page.OnSetActive();
    EXPECT_TRUE(page.domains.empty());
    page.OnApply();
    // No domains are stored as a binary value of zero bytes; the value itself stays.
    EXPECT_EQ(RegLine(kNqtKey, "DomainNamesAreLocal"), "DomainNamesAreLocal\tbinary\t");
}

TEST_F(ControlSetupPagesTest, DomainNamesTheListCannotHoldAreRefusedWithNothingChanged)
{
    // 63 names of 255 characters and one of 250, with their NULs: 16379 bytes.
    std::string stored;
    // The numbers 10 to 72 keep the names distinct and of equal length: 2 digits and 253 letters
    // with a NUL are 256 bytes, 63 times that is 16128, and the last name adds 251 to give 16379.
    for (int i = 0; i < 63; ++i) {
        stored += std::to_string(10 + i) + std::string(253, 'd') + '\0';
    }
    stored += std::string(250, 'e') + '\0';
    ASSERT_EQ(stored.size(), 16379u);
    SetNames(stored);

    struct Case {
        const char* name;
        std::string typed;
        const char* box;
    };
    // Four letters and a NUL bring 16379 to 16384, one byte over. The other rows would also be too
    // many bytes for this list, yet they get their own messages, so the length and the characters
    // of a name are checked before the total.
    const Case cases[] = {
        {"past 16383 bytes", "abcd", "DomainNamesAreLocal: at most 16383 bytes"},
        {"over 256 characters", std::string(257, 'n'), "New Domain: at most 256 characters"},
        {"a blank", "a b.example", "It has an invalid character."},
        {"a tab", "a\tb.example", "It has an invalid character."},
    };
    CSetup page(Loaded(), detail_);
    page.OnSetActive();
    ASSERT_EQ(page.domainsLoaded, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.newDomain = c.typed;
        EXPECT_FALSE(page.OnAddDomain());
        EXPECT_EQ(CaptionedBoxes().back(), std::string("ZovControl: ") + c.box);
        EXPECT_EQ(page.domains.size(), 64u);
        EXPECT_EQ(page.newDomain, c.typed);
        // A refused add must not complete the postmaster either, as that would leave it with the
        // domain that was turned away.
        EXPECT_EQ(page.postMaster, "administrator");
    }

    // Three letters and a NUL fill the list to the last byte, so the limit itself is still
    // allowed. The text form below has two digits for each byte.
    page.newDomain = "abc"; // exactly 16383 bytes
    ASSERT_TRUE(page.OnAddDomain());
    ASSERT_TRUE(page.CheckApply());
    page.OnApply();
    EXPECT_EQ(RegLine(kNqtKey, "DomainNamesAreLocal").size(), std::string("DomainNamesAreLocal\tbinary\t").size() + 2 * 16383);
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.DomainNamesAreLocal.size(), 65u);
}

// MailGroup is one group: an item equal without case is taken in its own
// spelling, any other text is kept as typed (never the first group of a
// prefix), and the stored group gets the batch-logon right.
TEST_F(ControlSetupPagesTest, MailGroupIsOneGroupComparedWholeAndGranted)
{
    struct Case {
        const char* name;
        const char* stored;
        const char* typed; // nullptr: as loaded and selected
        const char* applied;
        bool granted;
    };
    // Both groups made in the loop begin with "Mail", so a search by prefix would turn that typed
    // text into "Mailers". The rows not granted name no existing group.
    const Case cases[] = {
        {"loaded in other case: the group's spelling", "mailers", nullptr, "Mailers", true},
        {"typed in other case", "NQTUsers", "MAILERSALL", "MailersAll", true},
        {"a prefix stays as typed", "NQTUsers", "Mail", "Mail", false},
        {"empty stays empty", "", nullptr, "", false},
        {"an unknown group is stored as typed", "NQTUsers", "Others", "Others", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Groups and rights start anew for each case; a right granted by an earlier row would
        // otherwise make a later one look granted.
        ScopedZovRoot fresh("zov-control-group");
        ASSERT_TRUE(fresh.ok());
        MakeKeys();
        for (const char* g : {"Mailers", "MailersAll"}) {
            ASSERT_EQ(AddLocalGroup(nullptr, g, "mail"), 0u);
        }
        RegWriteStringRoot(nullptr, kNqtKey, "MailGroup", c.stored);
        CSetup page(Loaded(), detail_);
        page.OnInitDialog();
        EXPECT_EQ(page.groups, (std::vector<std::string>{"Mailers", "MailersAll"}));
        if (c.typed) {
            page.mailGroup = c.typed;
        } else {
            // A stored group in another case already takes the list's spelling when the dialog is
            // initialised, before any check or apply.
            EXPECT_EQ(page.mailGroup, c.applied);
        }
        ASSERT_TRUE(page.CheckApply());
        page.OnApply();
        EXPECT_EQ(RegLine(kNqtKey, "MailGroup"), std::string("MailGroup\tsz\t") + c.applied);
        std::string rights = Zovnet({"right", "list", c.applied});
        // Only the exact output counts as granted, so it does not matter what the tool prints for
        // an empty or unknown group.
        EXPECT_EQ(rights == "SeBatchLogonRight\n", c.granted) << rights;
    }
    // Storing a group that does not exist is no error for the page: it gets no right and no box
    // appears.
    EXPECT_TRUE(port_.boxes().empty());
}

TEST_F(ControlSetupPagesTest, MailGroupWithACommaIsRefusedAndAnOldGroupKeepsItsRight)
{
    for (const char* g : {"Mailers", "Others"}) {
        ASSERT_EQ(AddLocalGroup(nullptr, g, "mail"), 0u);
    }
    CSetup page(Loaded(), detail_);
    page.OnInitDialog();
    // Both names are existing groups, so the refusal is due to the comma: the text is not split
    // into a list.
    page.mailGroup = "Mailers,Others";
    EXPECT_FALSE(page.CheckApply());
    EXPECT_EQ(CaptionedBoxes(), std::vector<std::string>{"ZovControl: It has an invalid character."});
    EXPECT_EQ(RegLine(kNqtKey, "MailGroup"), "");
    EXPECT_EQ(Zovnet({"right", "list", "Mailers"}), "");

    page.mailGroup = "Mailers";
    ASSERT_TRUE(page.CheckApply());
    page.OnApply();
    page.mailGroup = "Others";
    ASSERT_TRUE(page.CheckApply());
    page.OnApply();
    EXPECT_EQ(RegLine(kNqtKey, "MailGroup"), "MailGroup\tsz\tOthers");
    EXPECT_EQ(Zovnet({"right", "list", "Others"}), "SeBatchLogonRight\n");
    // The right is not withdrawn from the group used before.
    EXPECT_EQ(Zovnet({"right", "list", "Mailers"}), "SeBatchLogonRight\n");
    // The apply puts the group into the shared context as well as into the registry.
    EXPECT_EQ(context_.mailGroup, "Others");
}

TEST_F(ControlSetupPagesTest, GroupListComesFromTheMembershipDomainsControllerOrSilentlyTheLocalMachine)
{
    ASSERT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    ASSERT_EQ(AddLocalGroup(nullptr, "LocalMail", "mail"), 0u);
    // Starts as a failure, so the check below passes only if the call really reported success.
    int exit = -1;
    Zovnet({"--domain", "CORP", "group", "add", "CorpMail"}, &exit);
    ASSERT_EQ(exit, 0);

    CSetup page(Loaded(), detail_);
    page.OnInitDialog();
    EXPECT_EQ(page.groups, std::vector<std::string>{"LocalMail"});

    // Leaving the membership field rebuilds the group list from that domain and gives the group in
    // the edit the list's spelling.
    page.membership = "CORP";
    page.mailGroup = "corpmail";
    page.OnMembershipKillFocus();
    EXPECT_EQ(page.groups, std::vector<std::string>{"CorpMail"});
    EXPECT_EQ(page.mailGroup, "CorpMail");

    page.membership = "nowhere.test";
    page.OnMembershipKillFocus();
    EXPECT_EQ(page.groups, std::vector<std::string>{"LocalMail"});
    // The list falls back to the local groups, but the group already chosen stays, even though it
    // is not among them.
    EXPECT_EQ(page.mailGroup, "CorpMail");
    EXPECT_TRUE(port_.boxes().empty()); // no "PDC not found." here

    // The domain is set again before the apply, because the right is granted where the membership
    // points: the listing below asks the CORP domain and not the local machine.
    page.membership = "CORP";
    page.OnMembershipKillFocus();
    ASSERT_TRUE(page.CheckApply());
    page.OnApply();
    EXPECT_EQ(RegLine(kNqtKey, "Membership"), "Membership\tsz\tCORP");
    EXPECT_EQ(Zovnet({"--domain", "CORP", "right", "list", "CorpMail"}), "SeBatchLogonRight\n");
}

TEST_F(ControlSetupPagesTest, DomainApplyWritesItsValuesWithTheirTypes)
{
    CSetup page(Loaded(), detail_);
    page.OnInitDialog();
    page.OnSetActive();
    page.hostName = "mx.example.com";
    page.membership = "";
    page.postMaster = "root@example.com";
    page.localFailuresToPostmaster = true;
    page.mailGroup = "NQTUsers";
    ASSERT_TRUE(page.CheckApply());
    page.OnApply();
    EXPECT_EQ(RegLine(kNqtKey, "HostName"), "HostName\tsz\tmx.example.com");
    EXPECT_EQ(RegLine(kNqtKey, "Membership"), "Membership\tsz\t");
    EXPECT_EQ(RegLine(kNqtKey, "PostMaster"), "PostMaster\tsz\troot@example.com");
    EXPECT_EQ(RegLine(kNqtKey, "LocalFailuresToPostmaster"), "LocalFailuresToPostmaster\tdword\t1");
    // Neither stored nor chosen in this test: with no AddressFamily present the page loads as
    // family 0 and writes that value out.
    EXPECT_EQ(RegLine(kNqtKey, "AddressFamily"), "AddressFamily\tdword\t0");
    EXPECT_EQ(RegLine(kNqtKey, "DomainNamesAreLocal"), "DomainNamesAreLocal\tbinary\t");
    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.LocalFailuresToPostmaster, 1u);
    EXPECT_EQ(agent.PostMaster, "root@example.com");
    POP3D_SETTINGS pop3;
    LoadPop3dSettings(kPop3Program, &pop3);
    EXPECT_STREQ(pop3.HostName, "mx.example.com");
    // The apply also brings the context's settings up to date, so other users of the context see
    // the new host name without a reload.
    EXPECT_EQ(context_.settings.HostName, "mx.example.com");
}

TEST_F(ControlSetupPagesTest, DomainTextsOverTheServicesLimitsAreRefusedWithNothingWritten)
{
    struct Case {
        const char* name;
        const char* stored; // a Membership stored before the load
        std::function<void(CSetup&)> edit;
        const char* box;
    };
    // Kept in a named string because the table holds only a pointer to its characters.
    const std::string storedLong(100, 'c');
    const Case cases[] = {
        {"membership of 64", nullptr, [](CSetup& p) { p.membership = std::string(64, 'm'); },
         "Membership: at most 63 characters"},
        {"host name of 256", nullptr, [](CSetup& p) { p.hostName = std::string(256, 'h'); },
         "HostName: at most 255 characters"},
        {"postmaster of 256", nullptr, [](CSetup& p) { p.postMaster = std::string(256, 'p'); },
         "PostMaster: at most 255 characters"},
        {"group of 128", nullptr, [](CSetup& p) { p.mailGroup = std::string(128, 'g'); },
         "MailGroup: at most 127 characters"},
        {"a stored membership of 100, loaded whole", storedLong.c_str(), [](CSetup&) {},
         "Membership: at most 63 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZovRoot fresh("zov-control-domain");
        ASSERT_TRUE(fresh.ok());
        MakeKeys();
        if (c.stored) {
            RegWriteStringRoot(nullptr, kNqtKey, "Membership", c.stored);
        }
        CSetup page(Loaded(), detail_);
        if (c.stored) {
            EXPECT_EQ(page.membership, c.stored);
        }
        page.OnInitDialog();
        page.OnSetActive();
        // Adds a domain first, so the page holds a good change of its own when the check refuses
        // the one bad text. The add also completes the postmaster, which the postmaster row then
        // replaces.
        page.newDomain = "example.com";
        ASSERT_TRUE(page.OnAddDomain());
        c.edit(page);
        size_t boxes = port_.boxes().size();
        EXPECT_FALSE(page.CheckApply());
        ASSERT_EQ(port_.boxes().size(), boxes + 1);
        EXPECT_EQ(CaptionedBoxes().back(), std::string("ZovControl: ") + c.box);
        // Membership is missing from the list because the last row stores it before the load.
        for (const char* name : {"HostName", "PostMaster", "MailGroup", "AddressFamily", "DomainNamesAreLocal",
                                 "LocalFailuresToPostmaster"}) {
            EXPECT_EQ(RegLine(kNqtKey, name), "") << name;
        }
    }
}

// ---- the "Detail" dialog ----

TEST_F(ControlSetupPagesTest, DetailShowsTheStoredValuesAndOkStoresThem)
{
    SetNames(std::string("a.example\0b.example\0", 20));
    CSetup page(Loaded(), detail_);
    page.OnSetActive();

    // No domain selected: no dialog.
    EXPECT_FALSE(page.EditDomainDetail());
    EXPECT_TRUE(detail_.script.shown.empty());

    // Only the keys the start makes: the limit is stored, the texts have no
    // key and none is made.
    page.OnDomainSelChange(0);
    // One queued answer serves this opening; returning true presses OK with the edited values.
    detail_.script.answers.push_back([](DomainDetailValues& v) {
        v.accountLimit = "50";
        return true;
    });
    EXPECT_TRUE(page.EditDomainDetail());
    ASSERT_EQ(detail_.script.shown.size(), 1u);
    EXPECT_EQ(detail_.script.shown[0].domain, "a.example");
    // With nothing stored the limit opens as 0 and the choice as 0, the common box. The record
    // holds the values as the dialog was opened, before the script's edit.
    EXPECT_EQ(detail_.script.shown[0].accountLimit, "0");
    EXPECT_EQ(detail_.script.shown[0].mailboxChoice, 0);
    EXPECT_EQ(RegLine(kAcountNumberKey, "a.example"), "a.example\tdword\t50");
    EXPECT_EQ(Tool("zovreg", {"keys", kDomainKey}), "AcountNumber\n");

    // A stored SMTP address opens "Separate"; OK writes the texts back.
    for (const char* k : kDomainTextKeys) {
        RegEnsureKey(nullptr, k);
    }
    // Only the address and the folder are stored for this domain. OK writes the missing texts as
    // empty strings, since their keys exist now.
    RegWriteStringRoot(nullptr, kDomainTextKeys[0], "b.example", "192.0.2.25");
    RegWriteStringRoot(nullptr, kDomainTextKeys[3], "b.example", "b");
    page.OnDomainSelChange(1);
    detail_.script.answers.push_back([](DomainDetailValues&) { return true; });
    EXPECT_TRUE(page.EditDomainDetail());
    EXPECT_EQ(detail_.script.shown[1].mailboxChoice, 1);
    EXPECT_EQ(detail_.script.shown[1].smtpAddress, "192.0.2.25");
    EXPECT_EQ(detail_.script.shown[1].folder, "b");
    EXPECT_EQ(RegLine(kDomainTextKeys[0], "b.example"), "b.example\tsz\t192.0.2.25");
    EXPECT_EQ(RegLine(kDomainTextKeys[1], "b.example"), "b.example\tsz\t");
    EXPECT_EQ(RegLine(kDomainTextKeys[3], "b.example"), "b.example\tsz\tb");
    EXPECT_EQ(RegLine(kAcountNumberKey, "b.example"), "b.example\tdword\t0");

    // "Common box" stores the texts empty.
    RegWriteStringRoot(nullptr, kDomainTextKeys[3], "a.example", "left-over");
    page.OnDomainSelChange(0);
    detail_.script.answers.push_back([](DomainDetailValues& v) { return v.folder == "left-over"; });
    EXPECT_TRUE(page.EditDomainDetail());
    EXPECT_EQ(detail_.script.shown[2].accountLimit, "50");
    EXPECT_EQ(RegLine(kDomainTextKeys[3], "a.example"), "a.example\tsz\t");
    EXPECT_EQ(RegLine(kAcountNumberKey, "a.example"), "a.example\tdword\t50");

    // Cancel changes nothing.
    detail_.script.answers.push_back([](DomainDetailValues& v) {
        v.accountLimit = "3";
        return false;
    });
    EXPECT_FALSE(page.EditDomainDetail());
    EXPECT_EQ(RegLine(kAcountNumberKey, "a.example"), "a.example\tdword\t50");
    EXPECT_TRUE(port_.boxes().empty());
}

TEST_F(ControlSetupPagesTest, DetailRefusesALimitThatIsNoNumberAndStaysOpen)
{
    SetNames(std::string("a.example\0", 10));
    CSetup page(Loaded(), detail_);
    page.OnSetActive();
    page.OnDomainSelChange(0);
    // All five answers belong to one opening. Each refused OK takes the next text: a word, a
    // negative number, 2147483648 (one over the limit) and an empty text are refused, and "12"
    // closes the dialog.
    for (const char* typed : {"abc", "-1", "2147483648", "", "12"}) {
        // The pointer is captured by value, since the loop variable is gone when the script runs;
        // the literals it points to live on.
        detail_.script.answers.push_back([typed](DomainDetailValues& v) {
            v.accountLimit = typed;
            return true;
        });
    }
    EXPECT_TRUE(page.EditDomainDetail());
    EXPECT_EQ(detail_.script.checksRefused, 4);
    EXPECT_EQ(CaptionedBoxes(), std::vector<std::string>(4, "ZovControl: AcountNumber: a number from 0 to 2147483647"));
    EXPECT_EQ(RegLine(kAcountNumberKey, "a.example"), "a.example\tdword\t12");

    detail_.script.answers.push_back([](DomainDetailValues& v) {
        // The upper limit itself is accepted and comes back unchanged from the stored dword.
        v.accountLimit = "2147483647";
        return true;
    });
    EXPECT_TRUE(page.EditDomainDetail());
    EXPECT_EQ(RegLine(kAcountNumberKey, "a.example"), "a.example\tdword\t2147483647");
}

} // namespace
