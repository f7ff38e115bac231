// The property sheet on the offscreen platform with two small pages of
// this test (a typed value each, written on apply; "bad" refused) and the
// About page: caption and tab order, pages made when first shown, Apply
// enabled by an edit, a refusal that writes nothing, Cancel.
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fstream>

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/startup.h"
#include "control/ui/aboutpage.h"
#include "control/ui/propertysheet.h"
#include "tests/support/qtuitest.h"

namespace {

constexpr const char kKey[] = "SOFTWARE\\KAVRO\\NQT";

// Stores its line edit as the text `name` of kKey; "bad" is refused.
class ValueCore : public ControlPage {
public:
    explicit ValueCore(const char* name) : name_(name) {}
    const char* Title() const override { return name_; }
    bool CheckApply() override
    {
        // The text goes through ManagerMessageBox, so it ends up in the port that SetUp installed.
        // The leading name tells a test which page refused, as in "One: refused".
        if (value == "bad") {
            ManagerMessageBox(std::string(name_) + ": refused");
            return false;
        }
        return true;
    }
    // Writes the core's copy, not the line edit, so StoreToCore has to run first for typed text to
    // count.
    void OnApply() override { RegWriteStringRoot(nullptr, kKey, name_, value.c_str()); }
    std::string value;

private:
    // Only the pointer is kept. Table() passes string literals, which live as long as the program.
    const char* name_;
};

class ValuePage : public QtControlPage {
public:
    ValuePage(const char* name, QWidget* parent) : QtControlPage(parent), core_(name)
    {
        edit_ = new QLineEdit(this);
        edit_->setObjectName("value");
        (new QVBoxLayout(this))->addWidget(edit_);
        // textEdited fires for typing but not for setText, so filling the edit in LoadFromCore
        // does not mark the page as modified.
        connect(edit_, &QLineEdit::textEdited, this, [this] { SetModified(); });
    }
    ControlPage& Core() override { return core_; }
    void LoadFromCore() override { edit_->setText(QString::fromStdString(core_.value)); }
    void StoreToCore() override { core_.value = edit_->text().toStdString(); }
    QLineEdit* Edit() { return edit_; }

private:
    ValueCore core_;
    QLineEdit* edit_;
};

class SheetUiTest : public QtUiTest {
protected:
    void SetUp() override
    {
        QtUiTest::SetUp();
        RegEnsureKey(nullptr, kKey);
        // The port goes in before the sheet exists, so a box raised by a page from its creation on
        // is recorded instead of shown.
        SetManagerMessagePort(&port_);
        context_.programDir = ZOV_BIN_DIR;
        sheet_ = std::make_unique<QtPropertySheet>(context_, Table());
        sheet_->show();
    }
    void TearDown() override
    {
        // The sheet goes first, while the port is still installed. The port is then detached
        // because port_ dies with the fixture and the global pointer would dangle.
        sheet_.reset();
        SetManagerMessagePort(nullptr);
    }
    // The order here fixes the tab numbers the tests use: 0 is One, 1 is Two, 2 is About. Each
    // entry holds a factory rather than a page, which lets the sheet delay creation until a tab is
    // shown.
    static std::vector<PanelPageEntry> Table()
    {
        return {
            {"One", [](PanelContext&, QWidget* p) -> QtControlPage* { return new ValuePage("One", p); }},
            {"Two", [](PanelContext&, QWidget* p) -> QtControlPage* { return new ValuePage("Two", p); }},
            {"About", [](PanelContext& c, QWidget* p) -> QtControlPage* { return new QtAboutPage(c, p); }},
        };
    }
    // Gives null for a page not made yet and also for the About page, whose type differs. Call
    // Show(tab) before using the result for any tab but the first.
    ValuePage* Value(int tab) { return dynamic_cast<ValuePage*>(sheet_->Page(tab)); }
    QPushButton* Button(QDialogButtonBox::StandardButton which)
    {
        return sheet_->findChild<QDialogButtonBox*>()->button(which);
    }
    // A click on the tab, as a person would.
    void Show(int tab)
    {
        auto* bar = sheet_->Tabs()->findChild<QTabBar*>();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        // An ASSERT in a helper leaves only the helper; the calling test carries on after a
        // failure here.
        ASSERT_EQ(sheet_->Tabs()->currentIndex(), tab);
    }

    RecordingMessagePort port_;
    PanelContext context_;
    std::unique_ptr<QtPropertySheet> sheet_;
};

TEST_F(SheetUiTest, CaptionTabsAndTheFirstPageOnly)
{
    EXPECT_EQ(sheet_->windowTitle().toStdString(), "ZOV Mail Control (Windows Account)");
    QTabWidget* tabs = sheet_->Tabs();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "One");
    EXPECT_EQ(tabs->tabText(1), "Two");
    EXPECT_EQ(tabs->tabText(2), "About");
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Showing the sheet in SetUp has already made page 0. The other two stay null until their tabs
    // are clicked.
    EXPECT_NE(sheet_->Page(0), nullptr);
    EXPECT_EQ(sheet_->Page(1), nullptr);
    EXPECT_EQ(sheet_->Page(2), nullptr);
    EXPECT_FALSE(Button(QDialogButtonBox::Apply)->isEnabled());
}

TEST_F(SheetUiTest, AnEditEnablesApplyWhichWritesTheShownPagesOnly)
{
    Type(Value(0)->Edit(), "first");
    EXPECT_TRUE(Button(QDialogButtonBox::Apply)->isEnabled());
    QTest::mouseClick(Button(QDialogButtonBox::Apply), Qt::LeftButton);
    // A successful Apply disables the button again and leaves the sheet open, whereas OK below
    // writes, closes and sets Accepted.
    EXPECT_FALSE(Button(QDialogButtonBox::Apply)->isEnabled());
    EXPECT_EQ(RegValue(kKey, "One"), "first");
    EXPECT_EQ(RegValue(kKey, "Two"), "<none>"); // never shown, never applied
    EXPECT_TRUE(sheet_->isVisible());

    Show(1);
    ASSERT_NE(Value(1), nullptr);
    Type(Value(1)->Edit(), "second");
    QTest::mouseClick(Button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(RegValue(kKey, "Two"), "second");
    EXPECT_EQ(sheet_->result(), QDialog::Accepted);
    EXPECT_FALSE(sheet_->isVisible());
}

TEST_F(SheetUiTest, ARefusingPageIsShownAndNoPageWrites)
{
    Type(Value(0)->Edit(), "bad");
    // Leaves the refusing page before OK is pressed, so the return to tab 0 checked below must
    // come from the sheet itself.
    Show(1);
    Type(Value(1)->Edit(), "fine");
    QTest::mouseClick(Button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(sheet_->isVisible());
    EXPECT_EQ(sheet_->Tabs()->currentIndex(), 0);
    ASSERT_EQ(port_.boxes().size(), 1u);
    EXPECT_EQ(port_.boxes()[0].text, "One: refused");
    EXPECT_EQ(RegValue(kKey, "One"), "<none>");
    // Page Two would accept "fine", yet it is not written: all the checks have to pass before the
    // first OnApply runs.
    EXPECT_EQ(RegValue(kKey, "Two"), "<none>");
    // The edits are still pending after the refusal, so Apply must stay available.
    EXPECT_TRUE(Button(QDialogButtonBox::Apply)->isEnabled());

    // Mended, the same press writes both.
    Type(Value(0)->Edit(), "good");
    QTest::mouseClick(Button(QDialogButtonBox::Apply), Qt::LeftButton);
    EXPECT_EQ(RegValue(kKey, "One"), "good");
    EXPECT_EQ(RegValue(kKey, "Two"), "fine");
}

TEST_F(SheetUiTest, CancelWritesNothing)
{
    Type(Value(0)->Edit(), "typed");
    QTest::mouseClick(Button(QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(sheet_->result(), QDialog::Rejected);
    EXPECT_EQ(RegValue(kKey, "One"), "<none>");
}

TEST_F(SheetUiTest, AboutPageListsTheBuiltProgramsAndReadsThemAgainAtEachShowing)
{
    Show(2);
    ASSERT_NE(sheet_->Page(2), nullptr);
    // These label pointers are used again after the second showing, so the page must update its
    // labels in place rather than rebuild them.
    auto* title = sheet_->Page(2)->findChild<QLabel*>("title");
    auto* components = sheet_->Page(2)->findChild<QLabel*>("components");
    ASSERT_TRUE(title && components);
    EXPECT_TRUE(components->isVisible());
    // No README exists under the test root at this point, hence the unknown version.
    EXPECT_EQ(title->text(), "ZOV Mail Server (unknown version)");
    QString list = components->text();
    EXPECT_TRUE(list.startsWith("COMPONENT LIST\n-----------------------------------------\n")) << list.toStdString();
    EXPECT_TRUE(list.contains("\n   ZOVDS       2.33\n")) << list.toStdString();
    EXPECT_TRUE(list.contains("\n   ZOV Control 2.27\n"));
    EXPECT_TRUE(list.contains("\n   ZOV Manager 2.21\n"));
    EXPECT_FALSE(list.contains('\r'));
    QCoreApplication::sendPostedEvents(); // the layout the new texts asked for
    Shoot(sheet_.get(), "controlsheet-about");

    std::filesystem::create_directories(root_.path() + "/etc/zov");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // page reads it. The blank and carriage return after 2.40 must not reach the title.
    std::ofstream(root_.path() + "/etc/zov/README-EN.TXT") << "ZOV Mail Server v2.40 \r\n";
    // The page reads its texts when it is shown, so the test has to leave the tab and come back to
    // it.
    Show(0);
    Show(2);
    EXPECT_EQ(title->text(), "ZOV Mail Server (2.40)");
}

} // namespace
