// The Setup and Domain pages and the "Detail" dialog on the offscreen
// platform, driven by keys and clicks with the sheet's calls around them:
// what they show, what enables Apply, the combos, the sorted domain list,
// and the typed values read back with zovreg and zovnet.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "common/editreg/registryroot.h"
#include "common/winaccount/winaccount.h"
#include "control/ui/dirpage.h"
#include "control/ui/setuppage.h"
#include "manager/ui/qtmessageport.h"
#include "tests/support/qtuitest.h"

namespace {

// Exercises the two settings pages and the domain detail dialog through the calls the sheet would
// make. A test seeds the registry, gets a ready page from Show, types and clicks, and then applies
// through Apply or one of its two wrappers that also answer the expected box. The message port is
// the real one, so each box blocks its caller and an answer has to be armed beforehand. modified_
// counts the page's change signals, which is how the tests tell edits that enable Apply from those
// that do not.
constexpr const char kAcountNumberKey[] = "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber";

// What a message box showed, with its icon.
struct ShownBox {
    std::string text;
    std::string caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Arms an answer for the next message box. The caller keeps the returned wait, so that ran() can
// be asked later, and keeps `seen` alive until the box has been shown.
std::unique_ptr<ModalWait> AnswerOk(ShownBox* seen)
{
    return std::make_unique<ModalWait>(std::function<void(QMessageBox*)>([seen](QMessageBox* box) {
        seen->text = box->text().toStdString();
        seen->caption = box->windowTitle().toStdString();
        seen->icon = box->icon();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }));
}

class ControlSetupUiTest : public QtUiTest {
protected:
    void SetUp() override
    {
        QtUiTest::SetUp();
        // The keys the pages read and write are made up front, since the private root of a test
        // starts without them.
        for (const char* k : {kNqtKey, kZovrsKey, kZovdsKey, kZovpop3dKey, kZovimap4dKey, "SOFTWARE\\ZOV\\NQT\\Domain",
                              kAcountNumberKey}) {
            RegEnsureKey(nullptr, k);
        }
        SetManagerMessagePort(&port_);
        SetMessageAppTitle("ZovControl");
    }
    void TearDown() override
    {
        // The port is a member of this fixture, so the global pointer to it must be cleared before
        // it is destroyed.
        SetManagerMessagePort(nullptr);
        // The title is global as well and would otherwise carry over to later tests in the same
        // process.
        SetMessageAppTitle(kManagerAppTitle);
    }

    // The start-up load, then the page shown and activated as the sheet
    // does at its first showing.
    template <typename Page>
    std::unique_ptr<Page> Show()
    {
        // Must come before the page is built, because the page works on the settings in context_.
        LoadPanelSettings(context_.settings);
        // No parent, so the returned pointer is the only owner. The page dies at the end of the
        // test body, before the context it was given.
        auto page = std::make_unique<Page>(context_, nullptr);
        // In place before the first load, so that a load which signals a change shows up in
        // modified_.
        page->SetModifiedHandler([this] { ++modified_; });
        page->resize(560, 520);
        page->show();
        // Active, so that typing reaches the focused edit as a person's would
        // (and a combo's completion, were there one, would run).
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        page->Core().OnInitDialog();
        page->LoadFromCore();
        // What the widgets hold goes back to the core before activation, so OnSetActive works on
        // the same values the page shows; the second load then shows what activation changed.
        page->StoreToCore();
        page->Core().OnSetActive();
        page->LoadFromCore();
        return page;
    }
    // The sheet's Apply on one page: true when its check passed.
    static bool Apply(QtControlPage& page)
    {
        page.StoreToCore();
        if (!page.Core().CheckApply()) {
            return false;
        }
        page.Core().OnApply();
        // The core may have corrected a value while applying, and this brings the correction to
        // the widgets: "corpmail" typed as the group reads "CorpMail" afterwards.
        page.LoadFromCore();
        return true;
    }
    // The Setup page's apply, which always shows the restart message.
    static ShownBox ApplySetup(QtControlPage& page)
    {
        ShownBox seen;
        // Armed before Apply, which does not return while the restart message is open.
        auto box = AnswerOk(&seen);
        EXPECT_TRUE(Apply(page));
        EXPECT_TRUE(box->ran());
        return seen;
    }
    // A refused apply: the box it showed.
    static ShownBox ApplyRefused(QtControlPage& page)
    {
        ShownBox seen;
        auto box = AnswerOk(&seen);
        // The box appears within the check, so Apply returns false only after it was answered.
        EXPECT_FALSE(Apply(page));
        EXPECT_TRUE(box->ran());
        return seen;
    }
    template <typename T>
    static T* Find(QWidget* page, const char* name)
    {
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QStringList Rows(QListWidget* list)
    {
        QStringList rows;
        for (int i = 0; i < list->count(); ++i) {
            rows << list->item(i)->text();
        }
        return rows;
    }
    static QStringList Items(QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
        return items;
    }
    static void ClickRow(QListWidget* list, int row, bool twice = false)
    {
        // The point is taken once and serves both clicks. It is in viewport coordinates, hence the
        // clicks on the viewport.
        QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        if (twice) {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        }
    }
    static std::string Hex(const std::string& bytes)
    {
        std::string hex;
        // unsigned char matters: a plain char above 0x7f could be negative and would print as more
        // than two digits. The buffer holds two digits and the NUL, so "a\0" gives "6100".
        for (unsigned char ch : bytes) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", ch);
            hex += b;
        }
        return hex;
    }
    // A click on the box itself (the widget may be wider than its text).
    static void Toggle(QCheckBox* box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    static void SetNames(const std::string& bytes)
    {
        // Written by size, so the NULs between and after the names are part of the value.
        RegWriteBinaryRoot(nullptr, kNqtKey, "DomainNamesAreLocal", bytes.data(), static_cast<DWORD>(bytes.size()));
    }

    QtMessagePort port_;
    PanelContext context_;
    int modified_ = 0;
};

// ---- Setup page ----

TEST_F(ControlSetupUiTest, SetupPageShowsTheStoredValuesAndAppliesTheTypedOnes)
{
    RegWriteStringRoot(nullptr, kZovdsKey, "SendGateway", "old.example.net");
    RegWriteDwordRoot(nullptr, kZovdsKey, "MailForward", 1);
    // A single string with the addresses parted by a space; their order is the order of the list
    // and must not be sorted.
    RegWriteStringRoot(nullptr, kNameServerKey, "NameServer", "192.0.2.9 192.0.2.1");
    auto page = Show<QtDirPage>();
    EXPECT_STREQ(page->Core().Title(), "Setup");
    EXPECT_EQ(Find<QLineEdit>(page.get(), "sendGateway")->text(), "old.example.net");
    EXPECT_TRUE(Find<QCheckBox>(page.get(), "mailForward")->isChecked());
    // Nothing is stored for the two folders and the manager switch, so these three checks show the
    // defaults.
    EXPECT_EQ(Find<QLineEdit>(page.get(), "mailSpoolDir")->text(), "%SystemRoot%/var/spool/zov/mail");
    EXPECT_EQ(Find<QLineEdit>(page.get(), "mailInBoxDir")->text(), "%HOME%/INETMAIL/INBOX");
    EXPECT_TRUE(Find<QCheckBox>(page.get(), "accountManager")->isChecked());
    auto* dns = Find<QListWidget>(page.get(), "dnsList");
    EXPECT_EQ(Rows(dns), (QStringList{"192.0.2.9", "192.0.2.1"}));
    EXPECT_EQ(modified_, 0);

    Type(Find<QLineEdit>(page.get(), "sendGateway"), "relay.example.net");
    Type(Find<QLineEdit>(page.get(), "mailInBoxDir"), "/home/%USERNAME%/Mail");
    Toggle(Find<QCheckBox>(page.get(), "accountManager"));
    auto* typed = Find<QLineEdit>(page.get(), "dnsServer");
    Type(typed, "192.0.2.5");
    QTest::mouseClick(Find<QPushButton>(page.get(), "addDns"), Qt::LeftButton);
    EXPECT_EQ(Rows(dns), (QStringList{"192.0.2.9", "192.0.2.1", "192.0.2.5"})); // appended, not sorted
    EXPECT_EQ(typed->text(), "");
    ClickRow(dns, 0);
    QTest::mouseClick(Find<QPushButton>(page.get(), "deleteDns"), Qt::LeftButton);
    EXPECT_EQ(Rows(dns), (QStringList{"192.0.2.1", "192.0.2.5"}));
    EXPECT_GT(modified_, 0);
    Shoot(page.get(), "control-setup-page");

    ShownBox box = ApplySetup(*page);
    EXPECT_EQ(box.text, "It changed setting.\nThe changed setting becomes effective after the service restarts.");
    EXPECT_EQ(box.caption, "ZovControl");
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(RegValue(kZovdsKey, "SendGateway"), "relay.example.net");
    EXPECT_EQ(RegValue(kZovdsKey, "MailForward"), "1");
    EXPECT_EQ(RegValue(kNqtKey, "MailInBoxDir"), "/home/%USERNAME%/Mail");
    // The spool folder was not touched, yet the apply stores it: the shown default becomes a
    // stored value.
    EXPECT_EQ(RegValue(kNqtKey, "MailSpoolDir"), "%SystemRoot%/var/spool/zov/mail");
    EXPECT_EQ(RegValue(kNqtKey, "AccountManager"), "0");
    EXPECT_EQ(RegValue(kNameServerKey, "NameServer"), "192.0.2.1 192.0.2.5");
    // REG_SZ (type 1), without a NUL.
    EXPECT_NE(Zovreg({"export", kNameServerKey}).find("value\tNameServer\t1\t" + Hex("192.0.2.1 192.0.2.5") + "\n"),
              std::string::npos);
}

TEST_F(ControlSetupUiTest, SetupPageEditsThatEnableApply)
{
    // Gives the DNS list one row for the cases that delete or select.
    RegWriteStringRoot(nullptr, kNameServerKey, "NameServer", "192.0.2.1");
    struct Case {
        const char* name;
        std::function<void(QWidget*)> act;
        // What is expected of the page. Pressing Add or Delete counts as an edit even when there
        // is nothing to add or no row is selected, while typing an address or selecting a row only
        // prepares one.
        bool modifies;
    };
    const Case cases[] = {
        {"typing the gateway", [](QWidget* p) { Type(p->findChild<QLineEdit*>("sendGateway"), "g"); }, true},
        {"typing the spool folder", [](QWidget* p) { Type(p->findChild<QLineEdit*>("mailSpoolDir"), "/s"); }, true},
        {"typing the mailbox folder", [](QWidget* p) { Type(p->findChild<QLineEdit*>("mailInBoxDir"), "/m"); }, true},
        {"the forwarding switch",
         [](QWidget* p) { Toggle(p->findChild<QCheckBox*>("mailForward")); }, true},
        {"the manager switch",
         [](QWidget* p) { Toggle(p->findChild<QCheckBox*>("accountManager")); }, true},
        {"Add with an empty edit",
         [](QWidget* p) { QTest::mouseClick(p->findChild<QPushButton*>("addDns"), Qt::LeftButton); }, true},
        {"Delete", [](QWidget* p) { QTest::mouseClick(p->findChild<QPushButton*>("deleteDns"), Qt::LeftButton); },
         true},
        {"typing a DNS address", [](QWidget* p) { Type(p->findChild<QLineEdit*>("dnsServer"), "192.0.2.7"); },
         false},
        {"selecting a DNS entry", [](QWidget* p) { ClickRow(p->findChild<QListWidget*>("dnsList"), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before Show, so a signal from loading counts as well and would fail the cases that
        // expect none.
        modified_ = 0;
        auto page = Show<QtDirPage>();
        c.act(page.get());
        // Compared as yes or no, since the number of signals depends on how many keys were
        // pressed.
        EXPECT_EQ(modified_ > 0, c.modifies);
    }
}

// The edits hold whatever is typed or stored; the limits are the apply's.
TEST_F(ControlSetupUiTest, SetupPageRefusalsShowTheirBoxAndWriteNothing)
{
    auto page = Show<QtDirPage>();
    // The slash and 127 letters make 128 characters, one more than the apply accepts.
    QString spool = "/" + QString(127, 's');
    Type(Find<QLineEdit>(page.get(), "mailSpoolDir"), spool);
    EXPECT_EQ(Find<QLineEdit>(page.get(), "mailSpoolDir")->text(), spool);
    ShownBox box = ApplyRefused(*page);
    EXPECT_EQ(box.text, "MailSpoolDir: at most 127 characters");
    EXPECT_EQ(box.caption, "ZovControl");
    // The mailbox folder and the manager switch were valid, yet they are not stored either: one
    // refused value holds back the whole page.
    for (const char* name : {"MailSpoolDir", "MailInBoxDir", "AccountManager"}) {
        EXPECT_EQ(RegValue(kNqtKey, name), "<none>") << name;
    }
    EXPECT_EQ(RegValue(kNameServerKey, "NameServer"), "<none>");

    // A host name, which the list does not take; only addresses pass.
    Type(Find<QLineEdit>(page.get(), "dnsServer"), "ns1.example.net");
    ShownBox refused;
    {
        auto wait = AnswerOk(&refused);
        QTest::mouseClick(Find<QPushButton>(page.get(), "addDns"), Qt::LeftButton);
        EXPECT_TRUE(wait->ran());
    }
    EXPECT_EQ(refused.text, "DNS Server: an IPv4 or IPv6 address");
    EXPECT_EQ(Find<QListWidget>(page.get(), "dnsList")->count(), 0);
    // The refused text stays in the edit to be corrected, and the list stays empty.
    EXPECT_EQ(Find<QLineEdit>(page.get(), "dnsServer")->text(), "ns1.example.net");
}

// ---- Domain page ----

// Neither combo completes a typed text: a text that is no item is stored
// as typed; a choice from the list is stored as chosen.
TEST_F(ControlSetupUiTest, DomainPageCombosStoreTheTextAsTypedOrChosen)
{
    for (const char* g : {"beta", "Alpha", "mailers"}) {
        ASSERT_EQ(AddLocalGroup(nullptr, g, g), 0u);
    }
    // Differs from the group "mailers" in case only; the combo finds that item and shows its
    // spelling.
    RegWriteStringRoot(nullptr, kNqtKey, "MailGroup", "MAILERS");
    // No item stands for 7, so the combo shows an empty text instead of picking one.
    RegWriteDwordRoot(nullptr, kNqtKey, "AddressFamily", 7);
    auto page = Show<QtSetupPage>();
    EXPECT_STREQ(page->Core().Title(), "Domain");
    auto* family = Find<QComboBox>(page.get(), "addressFamily");
    auto* group = Find<QComboBox>(page.get(), "mailGroup");
    EXPECT_TRUE(family->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>(page.get(), "hostName")->isEnabled());
    EXPECT_EQ(Items(family), (QStringList{"IPv4 only", "IPv4/6", "IPv6 only"}));
    EXPECT_EQ(family->currentText(), "");
    EXPECT_EQ(Items(group), (QStringList{"Alpha", "beta", "mailers"}));
    EXPECT_EQ(group->currentText(), "mailers");
    EXPECT_EQ(group->currentIndex(), 2);
    Shoot(page.get(), "control-domain-page");

    // "IPv4" begins two items and "Al" begins "Alpha", so any completion would change the typed
    // text and show in the next checks.
    Type(family->lineEdit(), "IPv4");
    Type(group->lineEdit(), "Al");
    EXPECT_EQ(family->currentText(), "IPv4");
    EXPECT_EQ(group->currentText(), "Al");
    ASSERT_TRUE(Apply(*page));
    // "IPv4" is not one of the three items and is stored as 2; "IPv6 only", chosen further down,
    // is stored as 1.
    EXPECT_EQ(RegValue(kNqtKey, "AddressFamily"), "2");
    EXPECT_EQ(RegValue(kNqtKey, "MailGroup"), "Al");
    // The group name is stored as typed, but no group "Al" exists, and "Alpha" must not get the
    // logon right because of a matching beginning.
    EXPECT_EQ(Zovnet({"right", "list", "Alpha"}), "");

    // Choosing by the keys.
    for (int i = 0; i < 3 && family->currentText() != "IPv6 only"; ++i) {
        QTest::keyClick(family, Qt::Key_Down);
    }
    for (int i = 0; i < 3 && group->currentText() != "beta"; ++i) {
        QTest::keyClick(group, Qt::Key_Down);
    }
    ASSERT_EQ(family->currentText(), "IPv6 only");
    ASSERT_EQ(group->currentText(), "beta");
    ASSERT_TRUE(Apply(*page));
    EXPECT_EQ(RegValue(kNqtKey, "AddressFamily"), "1");
    EXPECT_EQ(RegValue(kNqtKey, "MailGroup"), "beta");
    // This time the name is a real group, and applying grants it the right.
    EXPECT_EQ(Zovnet({"right", "list", "beta"}), "SeBatchLogonRight\n");
}

TEST_F(ControlSetupUiTest, DomainListSortsAddsDeletesAndCompletesThePostmasterAsTyped)
{
    // 9 bytes of "b.example", a NUL, 13 of "Alpha.example" and a NUL make 24; without the length
    // the string would end after the first name.
    SetNames(std::string("b.example\0Alpha.example\0", 24));
    auto page = Show<QtSetupPage>();
    auto* list = Find<QListWidget>(page.get(), "domainList");
    auto* typed = Find<QLineEdit>(page.get(), "newDomain");
    auto* postmaster = Find<QLineEdit>(page.get(), "postMaster");
    EXPECT_EQ(Rows(list), (QStringList{"Alpha.example", "b.example"}));
    // Loading leaves a bare name as it is; the domain is added only by the edits below.
    EXPECT_EQ(postmaster->text(), "administrator");

    Type(typed, "c.example");
    QTest::mouseClick(Find<QPushButton>(page.get(), "addDomain"), Qt::LeftButton);
    EXPECT_EQ(Rows(list), (QStringList{"Alpha.example", "b.example", "c.example"}));
    // The bare name is completed with the domain just added, not with the first of the list.
    EXPECT_EQ(postmaster->text(), "administrator@c.example");
    EXPECT_EQ(typed->text(), "");

    // Emptied, it gets the first domain; typing goes on before the "@".
    Type(postmaster, "pm");
    // Emptying the edit leaves "@Alpha.example" with the cursor in front, so "pm" lands before the
    // "@".
    EXPECT_EQ(postmaster->text(), "pm@Alpha.example");

    ClickRow(list, 1);
    EXPECT_EQ(typed->text(), "b.example");
    // Removes the selected b.example, then the edit that selecting had filled is cleared.
    QTest::mouseClick(Find<QPushButton>(page.get(), "deleteDomain"), Qt::LeftButton);
    EXPECT_EQ(Rows(list), (QStringList{"Alpha.example", "c.example"}));
    EXPECT_EQ(typed->text(), "");

    ASSERT_TRUE(Apply(*page));
    // Stored in the sorted order of the list, not in the order first seeded, and each name ends
    // with a NUL: 13 + 1 + 9 + 1 = 24 bytes.
    EXPECT_EQ(RegValue(kNqtKey, "DomainNamesAreLocal"), Hex(std::string("Alpha.example\0c.example\0", 24)));
    EXPECT_EQ(RegValue(kNqtKey, "PostMaster"), "pm@Alpha.example");
}

TEST_F(ControlSetupUiTest, DetailDialogEditsOnlyTheLimitAndStaysOpenOnARefusal)
{
    SetNames(std::string("a.example\0", 10));
    auto page = Show<QtSetupPage>();
    auto* list = Find<QListWidget>(page.get(), "domainList");
    ShownBox refused;
    bool reopened = false;
    ModalWait dialog(std::function<void(CDomainDetailDlg*)>([&](CDomainDetailDlg* d) {
        EXPECT_EQ(d->windowTitle(), "Detail");
        EXPECT_EQ(d->findChild<QLabel*>("domainName")->text(), "a.example");
        EXPECT_FALSE(d->findChild<QGroupBox*>("mailbox")->isEnabled());
        EXPECT_TRUE(d->findChild<QRadioButton*>("commonBox")->isChecked());
        // The mailbox settings are shown but cannot be changed; the account limit is the only
        // field open for editing.
        for (const char* shown : {"commonBox", "separateBox", "smtpAddress", "pop3Address", "imap4Address", "folder"}) {
            EXPECT_FALSE(d->findChild<QWidget*>(shown)->isEnabled()) << shown;
        }
        auto* limit = d->findChild<QLineEdit*>("accountLimit");
        EXPECT_TRUE(limit->isEnabled());
        EXPECT_EQ(limit->text(), "0");
        Shoot(d, "control-domain-detail");
        Type(limit, "x");
        // Armed inside the dialog's lambda because the refusal box opens on top of the dialog,
        // during the click on OK.
        auto box = AnswerOk(&refused);
        ClickButton(d, QDialogButtonBox::Ok);
        EXPECT_TRUE(box->ran());
        // Read after the refusal was answered: the dialog must still be there for the second try.
        reopened = d->isVisible();
        Type(limit, "25");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    ClickRow(list, 0, true); // a double click opens it
    ASSERT_TRUE(dialog.ran());
    EXPECT_TRUE(reopened);
    EXPECT_EQ(refused.text, "AcountNumber: a number from 0 to 2147483647");
    EXPECT_EQ(refused.caption, "ZovControl");
    // The limit is a value named after the domain. It is written by the dialog's OK; the page was
    // not applied in this test.
    EXPECT_EQ(RegValue(kAcountNumberKey, "a.example"), "25");
    EXPECT_GT(modified_, 0);

    // Cancel: nothing stored, Apply not enabled.
    modified_ = 0;
    ModalWait cancel(std::function<void(CDomainDetailDlg*)>([](CDomainDetailDlg* d) {
        Type(d->findChild<QLineEdit*>("accountLimit"), "3");
        ClickButton(d, QDialogButtonBox::Cancel);
    }));
    // Works on the row still selected from the double click; the typed 3 must be lost with Cancel.
    QTest::mouseClick(Find<QPushButton>(page.get(), "domainDetail"), Qt::LeftButton);
    ASSERT_TRUE(cancel.ran());
    EXPECT_EQ(RegValue(kAcountNumberKey, "a.example"), "25");
    EXPECT_EQ(modified_, 0);
}

TEST_F(ControlSetupUiTest, LeavingTheMembershipEditListsThatDomainsGroups)
{
    // A second account domain with a group of its own, so the two group lists can be told apart.
    ASSERT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    ASSERT_EQ(AddLocalGroup(nullptr, "LocalMail", "mail"), 0u);
    // Starts as a failure, so the check below passes only if the tool really reported success.
    int exit = -1;
    Zovnet({"--domain", "CORP", "group", "add", "CorpMail"}, &exit);
    ASSERT_EQ(exit, 0);
    auto page = Show<QtSetupPage>();
    auto* group = Find<QComboBox>(page.get(), "mailGroup");
    EXPECT_EQ(Items(group), QStringList{"LocalMail"});

    auto* membership = Find<QLineEdit>(page.get(), "membership");
    Type(membership, "CORP");
    // Return finishes the edit as leaving it would, and that is when the groups are read again,
    // now from CORP.
    QTest::keyClick(membership, Qt::Key_Return);
    EXPECT_EQ(Items(group), QStringList{"CorpMail"});
    EXPECT_EQ(group->currentText(), "NQTUsers"); // no item of that name: the text stays

    Type(group->lineEdit(), "corpmail");
    ASSERT_TRUE(Apply(*page));
    EXPECT_EQ(RegValue(kNqtKey, "Membership"), "CORP");
    // Typed in lower case, stored and shown in the spelling of the group that was found in CORP.
    EXPECT_EQ(RegValue(kNqtKey, "MailGroup"), "CorpMail");
    EXPECT_EQ(group->currentText(), "CorpMail");
    // The right is granted in the domain named by the membership, so the query names CORP too.
    EXPECT_EQ(Zovnet({"--domain", "CORP", "right", "list", "CorpMail"}), "SeBatchLogonRight\n");
}

TEST_F(ControlSetupUiTest, DomainPageShowsAStoredTextWholeAndRefusesItOnApply)
{
    // 100 characters against a limit of 63: the page shows all of them, because shortening would
    // silently change a stored value.
    const std::string stored(100, 'c');
    RegWriteStringRoot(nullptr, kNqtKey, "Membership", stored.c_str());
    auto page = Show<QtSetupPage>();
    EXPECT_EQ(Find<QLineEdit>(page.get(), "membership")->text().toStdString(), stored);
    ShownBox box = ApplyRefused(*page);
    EXPECT_EQ(box.text, "Membership: at most 63 characters");
    EXPECT_EQ(box.caption, "ZovControl");
    EXPECT_EQ(RegValue(kNqtKey, "Membership"), stored);
    // No other value of the page is written along with the refusal.
    EXPECT_EQ(RegValue(kNqtKey, "PostMaster"), "<none>");

    // The membership has to be valid first, or its refusal would come again and hide the one for
    // the group.
    Type(Find<QLineEdit>(page.get(), "membership"), "");
    // The comma is what gets refused; both parts would do as names.
    Type(Find<QComboBox>(page.get(), "mailGroup")->lineEdit(), "NQTUsers,Other");
    box = ApplyRefused(*page);
    EXPECT_EQ(box.text, "It has an invalid character.");
    EXPECT_EQ(RegValue(kNqtKey, "MailGroup"), "<none>");
}

TEST_F(ControlSetupUiTest, DomainPageEditsThatEnableApply)
{
    // Gives the domain list one row to select.
    SetNames(std::string("a.example\0", 10));
    struct Case {
        const char* name;
        std::function<void(QWidget*)> act;
        // As on the Setup page, the buttons count as edits even with nothing to add or no row
        // selected, whereas typing a new domain or selecting one changes no setting yet.
        bool modifies;
    };
    const Case cases[] = {
        {"typing the host name", [](QWidget* p) { Type(p->findChild<QLineEdit*>("hostName"), "h"); }, true},
        {"typing the membership", [](QWidget* p) { Type(p->findChild<QLineEdit*>("membership"), "m"); }, true},
        {"typing the group", [](QWidget* p) { Type(p->findChild<QComboBox*>("mailGroup")->lineEdit(), "g"); }, true},
        {"typing the IP version",
         [](QWidget* p) { Type(p->findChild<QComboBox*>("addressFamily")->lineEdit(), "IPv4/6"); }, true},
        {"the failure-report switch",
         [](QWidget* p) { Toggle(p->findChild<QCheckBox*>("localFailuresToPostmaster")); },
         true},
        {"the postmaster", [](QWidget* p) { Type(p->findChild<QLineEdit*>("postMaster"), "root@a.example"); }, true},
        {"Add with an empty edit",
         [](QWidget* p) { QTest::mouseClick(p->findChild<QPushButton*>("addDomain"), Qt::LeftButton); }, true},
        {"Delete", [](QWidget* p) { QTest::mouseClick(p->findChild<QPushButton*>("deleteDomain"), Qt::LeftButton); },
         true},
        {"typing a new domain", [](QWidget* p) { Type(p->findChild<QLineEdit*>("newDomain"), "b.example"); }, false},
        {"selecting a domain", [](QWidget* p) { ClickRow(p->findChild<QListWidget*>("domainList"), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the page is made, so the count covers its loading and the one act of this
        // case.
        modified_ = 0;
        auto page = Show<QtSetupPage>();
        c.act(page.get());
        EXPECT_EQ(modified_ > 0, c.modifies);
    }
}

} // namespace
