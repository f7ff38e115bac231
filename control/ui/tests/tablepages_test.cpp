// The Relay, Logging and Mail filter pages on the offscreen platform: shown
// as the sheet shows them, edited with keys and clicks, applied and read
// back with zovreg; each edit enables the sheet's Apply.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/ui/filterpage.h"
#include "control/ui/logpage.h"
#include "control/ui/relaypage.h"
#include "control/ui/tests/controluitest.h"

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Drives a single page without a QtPropertySheet: Show and Apply make the calls on the page and
// its core in the order the sheet would. Tests prepare the registry before Show, then compare what
// Apply wrote, the message boxes and the modified count.
class TablePagesUiTest : public ControlUiTest {
protected:
    void SetUp() override
    {
        ControlUiTest::SetUp();
        MakeKeys({kNqtKey, kZovrsKey, kZovdsKey});
        fs::create_directories(root_.path() + "/etc/zov");
        // The tables' editor is started and not waited for.
        setenv("VISUAL", "true", 1);
    }
    void TearDown() override
    {
        ControlUiTest::TearDown();
        unsetenv("VISUAL");
    }

    // The sheet's first activation of a page: the start-up load, the first
    // showing, the widgets filled, every showing.
    template <typename Page>
    std::unique_ptr<Page> Show()
    {
        // Settings are read before the page is built, so registry values a test wrote earlier
        // appear in its widgets. A value written after this point would not be picked up by this
        // load.
        LoadPanelSettings(context_.settings);
        // Without a parent the page is a top-level window, and the returned unique_ptr is its sole
        // owner.
        auto page = std::make_unique<Page>(context_, nullptr);
        // Installed before the widgets are filled, so a load that wrongly reported an edit would
        // show up in modified_.
        page->SetModifiedHandler([this] { ++modified_; });
        page->Core().OnInitDialog();
        page->LoadFromCore();
        page->Core().OnSetActive();
        page->resize(460, 360);
        page->show();
        page->activateWindow();
        // Key presses follow the focus, and a widget gets it only in an active window. TabOrder
        // depends on this.
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        return page;
    }
    // OK or Apply of the sheet for this one page.
    static bool Apply(QtControlPage& page)
    {
        // The core checks and writes its own values, so they are taken from the widgets first. A
        // refusal returns before OnApply and leaves the registry untouched.
        page.StoreToCore();
        if (!page.Core().CheckApply()) {
            return false;
        }
        page.Core().OnApply();
        return true;
    }
    template <typename W>
    static W* Find(QWidget* page, const char* name)
    {
        W* w = page->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The object names met by Tab from `first`, `count` presses.
    static std::vector<std::string> TabOrder(QWidget* first, int count)
    {
        // The starting widget is the first name in the result, so a count of 6 gives six names
        // from five key presses.
        first->setFocus(Qt::TabFocusReason);
        std::vector<std::string> names{first->objectName().toStdString()};
        for (int i = 1; i < count; ++i) {
            // Each press goes to the widget that holds the focus now, not to `first`, so the walk
            // moves on.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            names.push_back(QApplication::focusWidget()->objectName().toStdString());
        }
        return names;
    }
    std::vector<std::string> Boxes()
    {
        std::vector<std::string> texts;
        for (const auto& b : boxes_.boxes()) {
            EXPECT_EQ(b.caption, "ZovControl");
            texts.push_back(b.text);
        }
        // Emptying the record makes each call report just the boxes raised since the previous one.
        boxes_ = RecordingMessagePort();
        return texts;
    }
    std::string Table(const char* name) const { return root_.path() + "/etc/zov/" + name; }

    PanelContext context_;
    // Counts calls, not edited fields. Typing one text may report several times, so tests compare
    // with "greater than" after typing and with exact numbers after clicks on a check box.
    int modified_ = 0;
};

TEST_F(TablePagesUiTest, RelayTypedLimitsAreAppliedAndLettersRefused)
{
    // MailInMaxSize is left unset on purpose: the page shows a missing limit as 0 and a stored one
    // as it is.
    RegWriteDwordRoot(nullptr, kNqtKey, "MailInBoxSize", 5000000);
    auto page = Show<QtRelayPage>();
    auto* maxSize = Find<QLineEdit>(page.get(), "mailInMaxSize");
    auto* boxSize = Find<QLineEdit>(page.get(), "mailInBoxSize");
    auto* rcpt = Find<QLineEdit>(page.get(), "rcptMaximum");
    EXPECT_EQ(maxSize->text(), "0");
    EXPECT_EQ(boxSize->text(), "5000000");
    EXPECT_EQ(TabOrder(maxSize, 6), (std::vector<std::string>{"mailInMaxSize", "mailInBoxSize", "rcptMaximum",
                                                              "settingTable", "ordbTable", "ordbPassTable"}));
    EXPECT_EQ(modified_, 0);

    Type(maxSize, "10485760");
    EXPECT_GT(modified_, 0);
    Type(rcpt, "1OO"); // letters O, not zeros
    Shoot(page.get(), "relay-page");
    EXPECT_FALSE(Apply(*page));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"RCPTMaximum: a number from 0 to 4294967295"});
    // The new maximum size was valid, but one bad field refuses the whole page, so it is not
    // written either.
    EXPECT_EQ(RegValue(kNqtKey, "MailInMaxSize"), "<none>");

    Type(rcpt, "100");
    ASSERT_TRUE(Apply(*page));
    EXPECT_EQ(RegValue(kNqtKey, "MailInMaxSize"), "10485760");
    // This field was never edited; applying writes back the loaded value unchanged.
    EXPECT_EQ(RegValue(kNqtKey, "MailInBoxSize"), "5000000");
    EXPECT_EQ(RegValue(kNqtKey, "RCPTMaximum"), "100");

    // The three table buttons make their tables (before the editor starts).
    for (auto [button, table] : {std::pair{"settingTable", "effect.dat"}, std::pair{"ordbTable", "ordb.dat"},
                                 std::pair{"ordbPassTable", "passdb.dat"}}) {
        QTest::mouseClick(Find<QPushButton>(page.get(), button), Qt::LeftButton);
        EXPECT_TRUE(fs::is_regular_file(Table(table))) << table;
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(TablePagesUiTest, LoggingSwitchesAndTheSortedCopyListAreApplied)
{
    RegEnsureKey(nullptr, kPop3dParameters);
    RegWriteDwordRoot(nullptr, kPop3dParameters, "Pop3LogEnabled", 1);
    // The length is given because the text contains zero bytes: each address is 15 characters plus
    // its zero, and two of them make 32. The literal's own terminator is left out.
    const std::string stored("zed@example.com\0amy@example.com\0", 32);
    RegWriteBinaryRoot(nullptr, kNqtKey, "MailInCopy", stored.data(), static_cast<DWORD>(stored.size()));
    auto page = Show<QtLogPage>();
    auto* pop3 = Find<QCheckBox>(page.get(), "pop3Log");
    auto* imap4 = Find<QCheckBox>(page.get(), "imap4Log");
    auto* list = Find<QListWidget>(page.get(), "copyList");
    auto* edit = Find<QLineEdit>(page.get(), "copyAddress");
    auto* add = Find<QPushButton>(page.get(), "addCopy");
    EXPECT_TRUE(pop3->isChecked());
    EXPECT_FALSE(imap4->isChecked());
    EXPECT_EQ(pop3->text(), "POP3 log Enabled");
    EXPECT_EQ(edit->maxLength(), 256);
    // Covers all ten controls: the six switches, then the list, the address and its two buttons.
    EXPECT_EQ(TabOrder(Find<QCheckBox>(page.get(), "mailInlog"), 10),
              (std::vector<std::string>{"mailInlog", "mailOutlog", "pop3Log", "imap4Log", "acceptlog", "senderlog",
                                        "copyList", "copyAddress", "addCopy", "deleteCopy"}));

    // Reads the rows afresh at each call, so the same lambda serves before and after every change.
    auto items = [list] {
        std::vector<std::string> texts;
        for (int i = 0; i < list->count(); ++i) {
            texts.push_back(list->item(i)->text().toStdString());
        }
        return texts;
    };
    // Stored with zed first but shown with amy first, so the page sorts while loading.
    EXPECT_EQ(items(), (std::vector<std::string>{"amy@example.com", "zed@example.com"}));
    QTest::mouseClick(imap4, Qt::LeftButton);
    QTest::mouseClick(pop3, Qt::LeftButton);
    EXPECT_EQ(modified_, 2);

    // Added in sorted place without case, a duplicate too; the edit empties.
    for (const char* typed : {"Bob@example.com", "amy@example.com"}) {
        Type(edit, typed);
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_TRUE(edit->text().isEmpty());
    }
    // Bob lands between amy and zed. A plain byte comparison would put the capital B ahead of both
    // amy rows.
    EXPECT_EQ(items(),
              (std::vector<std::string>{"amy@example.com", "amy@example.com", "Bob@example.com", "zed@example.com"}));
    // A click on a row puts it into the edit; Delete removes it.
    QListWidgetItem* zed = list->item(3);
    // visualItemRect is in viewport coordinates, so the click must go to the viewport and not to
    // the list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(zed).center());
    EXPECT_EQ(edit->text(), "zed@example.com");
    Shoot(page.get(), "logging-page");
    QTest::mouseClick(Find<QPushButton>(page.get(), "deleteCopy"), Qt::LeftButton);
    // Only the selected row goes; both amy entries stay.
    EXPECT_EQ(items(), (std::vector<std::string>{"amy@example.com", "amy@example.com", "Bob@example.com"}));
    // Two switches, two additions and one deletion make at least five reports. Typing may add
    // more, so the count is a lower bound.
    EXPECT_GE(modified_, 5);

    ASSERT_TRUE(Apply(*page));
    // One switch is stored under two keys, and both must change together. The same holds for IMAP4
    // below.
    EXPECT_EQ(RegValue(kPop3dParameters, "Pop3LogEnabled"), "0");
    EXPECT_EQ(RegValue(kZovpop3dParameters, "Pop3LogEnabled"), "0");
    EXPECT_EQ(RegValue(kImap4dParameters, "Imap4LogEnabled"), "1");
    EXPECT_EQ(RegValue(kZovimap4dParameters, "Imap4LogEnabled"), "1");
    // A switch nobody touched is written as 0 rather than left missing.
    EXPECT_EQ(RegValue(kZovrsParameters, "MailInlogEnabled"), "0");
    // RegValue gives binary data as hex. Each row is 32 digits: 15 characters and a closing zero
    // byte, in the order of the list. Bob keeps its capital, 42, so case is ignored for sorting
    // only.
    EXPECT_EQ(RegValue(kNqtKey, "MailInCopy"), "616d79406578616d706c652e636f6d00"
                                               "616d79406578616d706c652e636f6d00"
                                               "426f62406578616d706c652e636f6d00");
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(TablePagesUiTest, FilterButtonsFollowTheSwitch)
{
    auto page = Show<QtFilterPage>();
    auto* check = Find<QCheckBox>(page.get(), "filterCheck");
    auto* virus = Find<QPushButton>(page.get(), "editVirusFilter");
    auto* mail = Find<QPushButton>(page.get(), "editMailFilter");
    EXPECT_EQ(virus->text(), "Edit Virus(viurs.dat) filter");
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(virus->isEnabled());
    EXPECT_FALSE(mail->isEnabled());
    // A disabled button ignores the click, so the missing file proves that its handler did not
    // run.
    QTest::mouseClick(virus, Qt::LeftButton);
    EXPECT_FALSE(fs::exists(Table("virus.dat")));

    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(modified_, 1);
    EXPECT_TRUE(virus->isEnabled());
    EXPECT_TRUE(mail->isEnabled());
    Shoot(page.get(), "mail-filter-page");
    QTest::mouseClick(mail, Qt::LeftButton);
    // The button makes its table at once, without waiting for Apply; only the switch itself is
    // stored by Apply.
    EXPECT_TRUE(fs::is_regular_file(Table("mail.dat")));
    ASSERT_TRUE(Apply(*page));
    EXPECT_EQ(RegValue(kZovrsKey, "VirusCheck"), "1");

    // Shown again from what was stored: on, with its buttons.
    page.reset();
    // Show loads the settings from the registry again. The earlier widget pointers died with the
    // first page, so the widgets are looked up anew from here on.
    page = Show<QtFilterPage>();
    EXPECT_TRUE(Find<QCheckBox>(page.get(), "filterCheck")->isChecked());
    EXPECT_TRUE(Find<QPushButton>(page.get(), "editVirusFilter")->isEnabled());
    // Switches off by keyboard this time; the buttons must follow the state of the box however it
    // was changed.
    QTest::keyClick(Find<QCheckBox>(page.get(), "filterCheck"), Qt::Key_Space);
    EXPECT_FALSE(Find<QPushButton>(page.get(), "editMailFilter")->isEnabled());
    ASSERT_TRUE(Apply(*page));
    // Switching off stores an explicit 0 instead of removing the value.
    EXPECT_EQ(RegValue(kZovrsKey, "VirusCheck"), "0");
}

} // namespace
