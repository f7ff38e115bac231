// The control panel's start in process with its real boxes and account-mode
// form, answered as a person would: the form under its panel title, the
// registration question with its icon, Yes registering and No stopping.
#include <QMessageBox>

#include "control/core/settings.h"
#include "control/ui/panelapp.h"
#include "tests/support/qtuitest.h"

namespace {

// Starts the panel in process and follows how far Run gets. The account-mode form and the message
// boxes are real and modal, so each test arms their answers before calling Run, and the answers
// keep what was shown for checks afterwards. The steps after the questions are replaced by hooks
// that note their names in events_, whose order tells whether registration came before the sheet
// or neither took place.
struct Seen {
    std::string text;
    std::string caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool hasYesNo = false;
};

// Answers the next box with `button` and keeps what it showed; `then`
// runs once the box was answered.
std::unique_ptr<ModalWait> Answer(Seen* seen, QMessageBox::StandardButton button, std::function<void()> then = {})
{
    // Captured by value because Answer has returned long before the box appears. `seen` is copied
    // as a pointer, so the object behind it must live until the box is answered.
    return std::make_unique<ModalWait>(std::function<void(QMessageBox*)>([=](QMessageBox* box) {
        seen->text = box->text().toStdString();
        seen->caption = box->windowTitle().toStdString();
        seen->icon = box->icon();
        seen->hasYesNo = box->button(QMessageBox::Yes) && box->button(QMessageBox::No);
        QTest::mouseClick(box->button(button), Qt::LeftButton);
        if (then) {
            // Runs after the click that answers the box, so a wait armed here is meant for the box
            // after it.
            then();
        }
    }));
}

class PanelAppTest : public QtUiTest {
protected:
    void SetUp() override
    {
        QtUiTest::SetUp();
        app_ = std::make_unique<PanelApp>();
        // The hooks take the place of registering, showing the sheet and launching a program; the
        // two that matter for the order add to events_.
        app_->Hooks().registerAllServices = [this] { events_.push_back("register"); };
        app_->Hooks().runSheet = [this](PanelContext& c) { events_.push_back("sheet " + c.mailGroup); };
        app_->Hooks().launch = [](const std::string&, const std::vector<std::string>&) { return DWORD{0}; };
    }
    // The app goes first because its hooks write to events_, which is declared later and would
    // otherwise be destroyed before it.
    void TearDown() override { app_.reset(); }

    // Answers the account-mode form with OK and keeps its title.
    std::unique_ptr<ModalWait> AnswerForm(std::string* title)
    {
        return std::make_unique<ModalWait>(
            std::function<void(CSelectUserManagerDlg*)>([title](CSelectUserManagerDlg* form) {
                *title = form->windowTitle().toStdString();
                ClickButton(form, QDialogButtonBox::Ok);
            }));
    }

    std::unique_ptr<PanelApp> app_;
    std::vector<std::string> events_;
};

TEST_F(PanelAppTest, FirstRunAsksInTheFormThenTheQuestionAndYesRegistersBeforeTheSheet)
{
    std::string title;
    // UserManager is not stored yet, so Run begins with the form. Both waits can be armed together
    // because they look for different dialog classes.
    auto form = AnswerForm(&title);
    Seen question;
    auto box = Answer(&question, QMessageBox::Yes);
    app_->Run();
    EXPECT_EQ(title, "Management of account");
    EXPECT_EQ(question.text, "SMTP Reciver isn't registered on the service.\nDoes it register for the service?");
    EXPECT_EQ(question.caption, "ZovControl");
    EXPECT_EQ(question.icon, QMessageBox::Warning);
    EXPECT_TRUE(question.hasYesNo);
    EXPECT_EQ(events_, (std::vector<std::string>{"register", "sheet NQTUsers"}));
    // OK in the untouched form stores mode 1, and the default mail group exists afterwards.
    EXPECT_EQ(RegValue(kNqtKey, "UserManager"), "1");
    EXPECT_NE(Zovnet({"group", "list"}).find("NQTUsers\tMail server user's group\n"), std::string::npos);
}

TEST_F(PanelAppTest, NoStopsWithTheMessageAndNoSheet)
{
    Zovreg({"mkkey", kNqtKey});
    // With the mode already stored no form is expected, so none is answered here.
    Zovreg({"set", kNqtKey, "UserManager", "dword", "1"});
    Seen question, stopped;
    std::unique_ptr<ModalWait> second;
    // Both dialogs are message boxes, so the second wait is armed only once the first is answered;
    // armed earlier, it could catch the question itself. `second` is declared outside to outlive
    // the lambda that fills it.
    auto first = Answer(&question, QMessageBox::No, [&] { second = Answer(&stopped, QMessageBox::Ok); });
    app_->Run();
    EXPECT_EQ(question.caption, "ZovControl");
    EXPECT_EQ(stopped.text, "It stopped execution.");
    EXPECT_EQ(stopped.caption, "ZovControl");
    EXPECT_EQ(stopped.icon, QMessageBox::Warning);
    EXPECT_FALSE(stopped.hasYesNo);
    EXPECT_TRUE(events_.empty());
    // Stopping at the question also leaves this setting unwritten.
    EXPECT_EQ(RegValue(kNqtKey, "AutoCreateInboxDir"), "<none>");
}

} // namespace
