// The Service page with QTest: which edits enable Apply, the AUTH radios
// and combo, typed values applied and read back with zovreg, and a row's
// Add and Remove seen by zovsvc without losing what was typed.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/ui/servicepage.h"
#include "control/ui/tests/controluitest.h"

#include <filesystem>

namespace {

// Operates the Service page widget by widget and compares the effect with the registry and with
// zovsvc. Values are seeded and services registered first, then Show loads the settings and builds
// the page; a later Show replaces it, so widgets have to be looked up again. The handler set in
// Show counts change signals in modified_, and Apply repeats the sheet's sequence of store, check
// and apply. Message texts are recorded in boxes_ rather than shown, so nothing here has to answer
// a box.
class ServicePageUiTest : public ControlUiTest {
protected:
    void SetUp() override
    {
        ControlUiTest::SetUp();
        MakeKeys({kNqtKey, kZovrsKey, kZovdsKey, kZovpop3dKey, kZovimap4dKey});
        // Ends in a slash because program names are appended directly, as in the image path
        // expected for zovimap4d.
        context_.programDir = root_.path() + "/programs/";
        std::filesystem::create_directories(context_.programDir);
    }

    // The page as the sheet shows it first.
    QtServicePage& Show()
    {
        LoadPanelSettings(context_.settings);
        page_ = std::make_unique<QtServicePage>(context_, [](int) {});
        // Set before the core is initialised and the widgets are loaded, so a signal caused by
        // loading is counted too.
        page_->SetModifiedHandler([this] { ++modified_; });
        page_->Core().OnInitDialog();
        page_->Core().OnSetActive();
        page_->LoadFromCore();
        page_->show();
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value;
        // Find has the same restriction.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
        return *page_;
    }
    template <typename T>
    T* Find(const char* name)
    {
        T* w = page_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The four services registered (never started), so every row's port
    // edit is enabled.
    void RegisterAll()
    {
        RegisterAllServices(context_.programDir);
        // Registering may leave messages behind. A fresh recorder is assigned to the same object,
        // so a test counts only its own boxes from index 0.
        boxes_ = RecordingMessagePort();
    }
    // A click on a switch's box, which its text may not reach to the middle.
    static void Check(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
    // The sheet's Apply on this page.
    bool Apply()
    {
        // The typed texts must reach the core before the check, and OnApply runs only if the check
        // passed; a refused page writes nothing.
        page_->StoreToCore();
        if (!page_->Core().CheckApply()) {
            return false;
        }
        page_->Core().OnApply();
        return true;
    }

    PanelContext context_;
    std::unique_ptr<QtServicePage> page_;
    int modified_ = 0;
};

TEST_F(ServicePageUiTest, EveryEditOfAPersonEnablesApplyAndLoadingDoesNot)
{
    struct Case {
        const char* name;
        // Looks its widget up when called, not when the table is built, because each case gets a
        // new page.
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"row 3 port typed", [this] { Type(Find<QLineEdit>("port3"), "1143"); }},
        {"thread count typed", [this] { Type(Find<QLineEdit>("maxThread"), "4"); }},
        {"APOP switch", [this] { Check(Find<QCheckBox>("exclusiveApop")); }},
        {"VRFY switch", [this] { Check(Find<QCheckBox>("vrfy")); }},
        {"multi-thread switch", [this] { Check(Find<QCheckBox>("multiThread")); }},
        {"policy radio", [this] { QTest::mouseClick(Find<QRadioButton>("authOnly2"), Qt::LeftButton); }},
        {"AUTH mode chosen",
         [this] {
             auto* combo = Find<QComboBox>("authMode");
             combo->setFocus();
             QTest::keyClick(combo, Qt::Key_Down);
         }},
    };
    // Without registration the port edit of row 3 would be disabled and could not be typed into.
    RegisterAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show();
        EXPECT_EQ(modified_, 0);
        c.edit();
        // At least one, not exactly one: typing "1143" may signal at every key.
        EXPECT_GE(modified_, 1);
        modified_ = 0;
    }
}

TEST_F(ServicePageUiTest, TypedValuesAreAppliedAndReadBack)
{
    RegWriteDwordRoot(nullptr, kZovrsKey, "SMTPAUTHOnly", 1);
    RegWriteStringRoot(nullptr, kZovrsKey, "SMTPAUTHMode", "LOGIN");
    RegisterAll();
    Show();
    EXPECT_TRUE(Find<QRadioButton>("authOnly1")->isChecked());
    EXPECT_EQ(Find<QComboBox>("authMode")->currentText(), "LOGIN");
    EXPECT_EQ(Find<QLineEdit>("port2")->text(), "110");
    EXPECT_EQ(Find<QCheckBox>("multiThread")->text(), "Multi thread of ZOVDS");
    EXPECT_EQ(Find<QLabel>("serviceName3")->text(), "ZOVIMAP4D");

    Type(Find<QLineEdit>("port0"), "2525");
    Type(Find<QLineEdit>("port2"), "1110");
    Type(Find<QLineEdit>("maxThread"), "6");
    QTest::mouseClick(Find<QRadioButton>("authOnly0"), Qt::LeftButton);
    Find<QComboBox>("authMode")->setCurrentText("PLAIN CRAM-MD5");
    Check(Find<QCheckBox>("vrfy"));
    Check(Find<QCheckBox>("exclusiveApop"));
    ASSERT_TRUE(Apply());
    // A port is stored under two keys, so each typed port is checked twice: row 0 in these two,
    // row 2 in the two POP3 ones.
    EXPECT_EQ(RegValue(kSmtprcvParameters, "PortNo"), "2525");
    EXPECT_EQ(RegValue(kZovrsParameters, "PortNo"), "2525");
    EXPECT_EQ(RegValue(kPop3dParameters, "PortNo"), "1110");
    EXPECT_EQ(RegValue(kZovpop3dParameters, "PortNo"), "1110");
    EXPECT_EQ(RegValue(kZovdsKey, "MaxThread"), "6");
    EXPECT_EQ(RegValue(kZovrsKey, "SMTPAUTHOnly"), "0");
    EXPECT_EQ(RegValue(kZovrsKey, "SMTPAUTHMode"), "PLAIN CRAM-MD5");
    // Nothing was stored for VRFY or APOP, so one click on each shows the defaults: VRFY was on
    // and is now 0, exclusive APOP was off and is now 1.
    EXPECT_EQ(RegValue(kNqtKey, "Vrfy"), "0");
    EXPECT_EQ(RegValue(kZovpop3dParameters, "ExclusiveAPOP"), "1");

    // A refused port: its box, and nothing of the page stored.
    Type(Find<QLineEdit>("port3"), "70000");
    // A valid change next to the refused port. That MaxThread stays 6 shows the check covers the
    // page before the first value is written.
    Type(Find<QLineEdit>("maxThread"), "2");
    EXPECT_FALSE(Apply());
    // ASSERT, because the next line indexes the first box.
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text, "ZOVIMAP4D Port: a number from 1 to 65535");
    EXPECT_EQ(RegValue(kZovdsKey, "MaxThread"), "6");
    Shoot(page_.get(), "control-service-page");
}

TEST_F(ServicePageUiTest, MultiThreadSwitchEnablesTheThreadCountAndNoRadioReadsMinusOne)
{
    RegWriteDwordRoot(nullptr, kZovdsKey, "ThreadType", 0);
    // The radios stand for 0 to 2, so 5 selects none of them.
    RegWriteDwordRoot(nullptr, kZovrsKey, "SMTPAUTHOnly", 5);
    Show();
    auto* count = Find<QLineEdit>("maxThread");
    EXPECT_FALSE(count->isEnabled());
    EXPECT_FALSE(Find<QLabel>("threadLabel")->isEnabled());
    Check(Find<QCheckBox>("multiThread"));
    EXPECT_TRUE(count->isEnabled());
    for (const char* radio : {"authOnly0", "authOnly1", "authOnly2"}) {
        EXPECT_FALSE(Find<QRadioButton>(radio)->isChecked()) << radio;
    }
    ASSERT_TRUE(Apply());
    EXPECT_EQ(page_->Service().authOnly, -1);
    // With no radio chosen the page holds -1, and the apply leaves the stored 5 alone instead of
    // writing that.
    EXPECT_EQ(RegValue(kZovrsKey, "SMTPAUTHOnly"), "5");
    EXPECT_EQ(RegValue(kZovdsKey, "ThreadType"), "1");
}

TEST_F(ServicePageUiTest, AddAndRemoveRedrawTheRowAsZovsvcSeesItAndKeepTypedValues)
{
    Show();
    // One button with two roles: "Add" while the service is not registered, "Start" once it is.
    // The pointer stays valid throughout, since the row is redrawn and not rebuilt.
    auto* first = Find<QPushButton>("start3");
    auto* port = Find<QLineEdit>("port3");
    EXPECT_EQ(first->text(), "Add");
    EXPECT_TRUE(first->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("stop3")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("remove3")->isEnabled());
    EXPECT_FALSE(port->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("details3")->isEnabled());

    QTest::mouseClick(first, Qt::LeftButton);
    int exit = 0;
    // Asked through a separate tool, so the answer comes from what was really stored and not from
    // the page's own state.
    std::string query = Tool("zovsvc", {"query", "ZOVIMAP4D"}, &exit);
    EXPECT_EQ(exit, 0);
    EXPECT_NE(query.find("state: 1 STOPPED\n"), std::string::npos) << query;
    EXPECT_NE(query.find("image_path: " + context_.programDir + "zovimap4d\n"), std::string::npos) << query;
    EXPECT_EQ(first->text(), "Start");
    EXPECT_TRUE(Find<QPushButton>("remove3")->isEnabled());
    EXPECT_TRUE(port->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("details3")->isEnabled());
    // Typed but not applied; the redraw after Remove must not replace it.
    Type(port, "1993");

    QTest::mouseClick(Find<QPushButton>("remove3"), Qt::LeftButton);
    Tool("zovsvc", {"query", "ZOVIMAP4D"}, &exit);
    // A failing query is the sign that the service is gone.
    EXPECT_NE(exit, 0);
    EXPECT_EQ(first->text(), "Add");
    EXPECT_FALSE(Find<QPushButton>("remove3")->isEnabled());
    EXPECT_EQ(port->text(), "1993");
    // One box from Add and one from Remove; the second is checked below.
    ASSERT_EQ(boxes_.boxes().size(), 2u);
    EXPECT_EQ(boxes_.boxes()[1].text, "It deleted incorporated service.");
    EXPECT_EQ(boxes_.boxes()[1].caption, "ZovControl");
}

} // namespace
