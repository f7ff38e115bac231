// The main window driven by keys and clicks: the first start, the menus and
// popups, a domain added through the Domain menu and an account through the
// Account menu, the tree's right press and label edits, the view types, the
// panes' keys, the About box; what was stored read back with the tools.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "manager/core/commands.h"
#include "manager/ui/aboutdlg.h"
#include "manager/ui/accountdlg.h"
#include "manager/ui/authfiledlg.h"
#include "manager/ui/domaindlg.h"
#include "manager/ui/leftview.h"
#include "manager/ui/usermanagerview.h"
#include "manager/ui/tests/uitest.h"

namespace {

// Tests the main window from the outside: keys and clicks go in, then the widgets, the registry
// and the account tool are compared with what should have happened. SetupDone stores a finished
// set-up with the given domains; a test that leaves it out gets the set-up dialog from Start().
// Item, Click and MenuKeys hide how tree nodes and menu entries are reached. Watchers for modal
// dialogs and boxes are made before the action that opens them, because that action returns only
// after they close.
class MainWindowTest : public ManagerUiTest {
protected:
    // Starts the manager and waits until its window is the active one, so
    // that shortcuts and focus moves behave as on a desktop.
    void Start()
    {
        app_ = std::make_unique<ManagerApp>();
        app_->Start();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app_->Frame()));
    }
    CMainFrame& Frame() { return app_->Frame(); }
    CLeftView* Tree() { return Frame().LeftView(); }
    // Follows the texts down from the top level and returns the first match at each step, or null
    // as soon as one is missing. Click turns that null into a test failure.
    QTreeWidgetItem* Item(const QStringList& path)
    {
        QTreeWidgetItem* item = nullptr;
        for (const QString& text : path) {
            QTreeWidgetItem* next = nullptr;
            // With no item yet, the search starts at the top level of the tree.
            int n = item ? item->childCount() : Tree()->topLevelItemCount();
            for (int i = 0; i < n && !next; ++i) {
                QTreeWidgetItem* c = item ? item->child(i) : Tree()->topLevelItem(i);
                if (c->text(0) == text) {
                    next = c;
                }
            }
            if (!next) {
                return nullptr;
            }
            item = next;
        }
        return item;
    }
    void Click(QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(Tree()->viewport(), button, {}, Tree()->visualItemRect(item).center());
    }
    // Opens a menu of the menu bar by its Alt key, then walks by mnemonics.
    void MenuKeys(Qt::Key menu, const std::vector<Qt::Key>& keys)
    {
        QTest::keyClick(&Frame(), menu, Qt::AltModifier);
        for (Qt::Key k : keys) {
            // Asked again for each key, since opening a submenu changes the active popup. Alt+A,
            // U, A goes through "Account" and "User" to "Add user".
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_NE(popup, nullptr);
            QTest::keyClick(popup, k);
        }
    }
    std::string Members(const std::string& group) { return Zovnet({"group", "members", group}); }

    std::unique_ptr<ManagerApp> app_;
};

// The domains as stored, in their order. The value is a run of names, each ended by a NUL, and the
// NULs are shown as "|": "example.test|other.test|" for two domains.
std::string DomainNames()
{
    char run[16384] = {};
    DWORD n = RegReadMultiStringRoot(nullptr, kNqtKey, "DomainNamesAreLocal", "", run, sizeof run);
    std::string names;
    // Goes by the returned length and not by the first NUL, which would end the text after one
    // name.
    for (DWORD i = 0; i < n; ++i) {
        names.push_back(run[i] ? run[i] : '|');
    }
    return names;
}

TEST_F(MainWindowTest, FirstStartRunsTheSetupThenShowsTheFrame)
{
    // Set up before Start(), because the dialog runs inside it, ahead of the window.
    ModalWait setup(std::function<void(CSelectUserManagerDlg*)>([](CSelectUserManagerDlg* d) {
        EXPECT_EQ(d->parentWidget(), nullptr); // before the window exists
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    Start();
    ASSERT_TRUE(setup.ran());
    EXPECT_EQ(RegValue(kNqtKey, "UserManager"), "1");
    EXPECT_EQ(RegValue(kNqtKey, "MailGroup"), "NQTUsers");
    EXPECT_NE(Zovnet({"group", "list"}).find("NQTUsers"), std::string::npos);
    // Accepting the set-up makes the mail group and also grants it this right.
    EXPECT_NE(Zovnet({"right", "list", "NQTUsers"}).find("SeBatchLogonRight"), std::string::npos);
    EXPECT_EQ(Zovreg({"keys", "SOFTWARE\\ZOV\\NQT\\Domain"}).find("AcountNumber") != std::string::npos, true);

    EXPECT_EQ(Frame().windowTitle(), " - ZOV Account Manager (Windows Account)");
    // geometry() leaves out the window's decoration, so this is the corner of the window's own
    // area.
    EXPECT_EQ(Frame().geometry().topLeft(), QPoint(100, 100));
    EXPECT_EQ(Frame().size(), QSize(500, 300));
    EXPECT_EQ(Frame().PromptPane()->text(), "Rady");
    for (const char* indicator : {"KANA", "CAP", "NUM", "SCRL"}) {
        auto* label = Frame().findChild<QLabel*>(QString("indicator") + indicator);
        ASSERT_NE(label, nullptr) << indicator;
        EXPECT_EQ(label->text(), indicator);
    }
    QStringList tools;
    for (QAction* a : Frame().findChild<QToolBar*>("toolBar")->actions()) {
        tools << (a->isSeparator() ? "|" : a->text());
    }
    EXPECT_EQ(tools, (QStringList{"Large Icons", "Small Icons", "List", "Details", "|", "About Manager(&A)..."}));
    // No domains are stored yet, so the tree has nothing but its root.
    EXPECT_EQ(Tree()->Dump(), "Domain Lists\n");
    EXPECT_EQ(Frame().Splitter()->widget(0), Tree());
    Shoot(&Frame(), "main-window-empty");
}

// Every item of the menu bar and the popups, as "text=id" ("-" a separator,
// "[" and "]" around a submenu).
QStringList Walk(const QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << "-";
        } else if (a->menu()) {
            // The addition binds before the stream operator: "User(&U)[" is one entry, the
            // submenu's entries follow flat in the same list, and "]" is an entry of its own.
            out << a->text() + "[" << Walk(a->menu()) << "]";
        } else {
            // The command ID is kept in the action's data; an action without data would show as 0.
            out << a->text() + "=" + QString::number(a->data().toInt());
        }
    }
    return out;
}

TEST_F(MainWindowTest, MenusAndPopupsCarryEveryTextAndId)
{
    SetupDone();
    Start();
    QStringList bar;
    for (QAction* a : Frame().menuBar()->actions()) {
        bar << a->text() + "[" << Walk(a->menu()) << "]";
    }
    // This list serves twice, for the menu bar and for popup 139, so the two must stay the same.
    const QStringList user = {"Explore(&X)=32775", "Mail Control(&C)=32776", "Edit Virus filter(&V)=32777",
                              "Edit Mail filter(&M)=32779", "-", "Add user(&A)=203", "Update user(&U)=205",
                              "Delete user(&D)=204", "-", "Import user(&I)=209", "Export user(&E)=210"};
    const QStringList aliases = {"Add Aliases(&A)=32780", "Update Aliases(&U)=32787", "Delete Aliases(&D)=32782", "-",
                                 "Import Aliases(&I)=32792", "Export Aliases(&E)=32793"};
    // Without the first item, which differs: "Add MList(&A)" with a mnemonic in the menu bar, "Add
    // MList(A)" without one in the popup.
    const QStringList mlistTail = {"Update MList(&U)=32788", "Delete MList(&D)=32785", "-", "Import MList(&I)=32794",
                                   "Export MList(&E)=32795"};
    QStringList expected = {"Setup(&S)[", "Account Mode(&M)=32773", "-", "Exit(&X)=57665", "]",
                            "Domain(&D)[", "Add(&A)=200", "Update(&U)=202", "Delete(&D)=201", "]",
                            "Account(&A)[", "User(&U)["};
    // Streaming a list appends its entries one by one. The two brackets at the end close "MList"
    // and then "Account".
    expected << user << "]" << "Aliases(&A)[" << aliases << "]" << "MList(&M)[" << "Add MList(&A)=32783" << mlistTail
             << "]" << "]";
    expected << "View(&V)[" << "Toolbar(&T)=59392" << "Statusbar(&S)=59393" << "-" << "Large Icons=59140"
             << "Small Icons=59139" << "List=59141" << "Details=59142" << "Line up Icons=59143" << "]";
    expected << "Help(&H)[" << "About Manager(&A)...=57664" << "]";
    EXPECT_EQ(bar, expected);

    // Popups are fetched by resource number: 138 for domains, 139 for users, 158 for aliases and
    // 159 for mailing lists.
    EXPECT_EQ(Walk(Frame().Popup(138)),
              (QStringList{"Add domain(&A)=200", "Update domain(&U)=202", "Delete domain(&D)=201"}));
    EXPECT_EQ(Walk(Frame().Popup(139)), user);
    EXPECT_EQ(Walk(Frame().Popup(158)), aliases);
    EXPECT_EQ(Walk(Frame().Popup(159)), QStringList{"Add MList(A)=32783"} + mlistTail);

    // The status tip is a text of its own: "Delete user(&D)" in the menu has the prompt "Delete
    // Account".
    for (auto [id, prompt] : std::vector<std::pair<int, const char*>>{
             {ID_ADD_DOMAIN, "Add domain"}, {ID_DELETE_USER, "Delete Account"}, {ID_EXPORT_USER, "Export"}}) {
        EXPECT_EQ(Frame().Action(id)->statusTip(), prompt);
    }
}

TEST_F(MainWindowTest, DomainMenuAddsADomainWhateverPaneHasTheFocus)
{
    SetupDone();
    Start();
    Frame().RightView()->ActiveView()->setFocus(); // commands ignore the focus
    SeenBox seen;
    bool stayedOpen = false;
    ModalWait dialog(std::function<void(CDomainDlg*)>([&](CDomainDlg* d) {
        EXPECT_EQ(d->windowTitle(), "Domain");
        // On adding a domain these are visible but disabled, so neither the mode nor an address
        // can be chosen here.
        for (const char* shownOnly :
             {"commonBox", "separateBox", "smtpAddress", "pop3Address", "imap4Address", "folder"}) {
            EXPECT_FALSE(d->findChild<QWidget*>(shownOnly)->isEnabled()) << shownOnly;
        }
        // Read through the property system, so the test need not know the class of the button.
        EXPECT_TRUE(d->findChild<QWidget*>("commonBox")->property("checked").toBool());
        EXPECT_EQ(d->findChild<QLineEdit*>("domain")->maxLength(), 63);
        Type(d->findChild<QLineEdit*>("domain"), "example.test");
        // The field takes the minus sign; the range is checked at OK, which refuses the value and
        // leaves the dialog open for a second try.
        Type(d->findChild<QLineEdit*>("accountLimit"), "-1");
        Shoot(d, "domain-dialog");
        // Made before the click, because the click returns only after the box has been answered.
        auto box = AnswerBox(&seen);
        ClickButton(d, QDialogButtonBox::Ok);
        stayedOpen = box->ran() && d->isVisible();
        Type(d->findChild<QLineEdit*>("accountLimit"), "5");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    MenuKeys(Qt::Key_D, {Qt::Key_A});
    ASSERT_TRUE(dialog.ran());
    EXPECT_EQ(seen.text, "Enter a number from 0 to 2147483647.");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(DomainNames(), "example.test|");
    // The limit is stored as a value named after the domain, not in a key of the domain's own.
    EXPECT_EQ(RegValue("SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber", "example.test"), "5");
    // Adding a domain also makes an account group of the same name.
    EXPECT_NE(Zovnet({"group", "list"}).find("example.test"), std::string::npos);
    EXPECT_EQ(Tree()->Dump(), "Domain Lists\n  example.test\n    User\n    Ailases\n    MList\n");
}

TEST_F(MainWindowTest, AccountMenuAddsAnAccountToTheSelectedDomain)
{
    SetupDone({"example.test"});
    // The space in the name checks that the path comes through the browser whole.
    std::string shared = root_.path() + "/shared folders";
    std::filesystem::create_directories(shared);
    Start();
    // The domain must be selected first: the new account is listed under the selected node.
    Click(Item({"Domain Lists", "example.test", "User"}));
    EXPECT_EQ(Frame().RightView()->ViewType(), ListViewType::Report); // icon view became report view
    EXPECT_TRUE(Frame().Action(ID_ADD_USER)->isEnabled());

    std::string browsed;
    ModalWait dialog(std::function<void(CAccountDlg*)>([&](CAccountDlg* d) {
        EXPECT_EQ(d->windowTitle(), "Account");
        EXPECT_EQ(d->findChild<QLineEdit*>("password")->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(d->findChild<QCheckBox*>("authFile")->isChecked());
        Type(d->findChild<QLineEdit*>("account"), "ann");
        Type(d->findChild<QLineEdit*>("password"), "secret1");
        Type(d->findChild<QLineEdit*>("fullName"), "Ann Example");
        Type(d->findChild<QLineEdit*>("domain"), "example.test");
        // A second watcher inside the first, for the folder browser that opens over the account
        // dialog.
        ModalWait browser(std::function<void(QFileDialog*)>([&](QFileDialog* f) {
            Type(f->findChild<QLineEdit*>("fileNameEdit"), QString::fromStdString(shared));
            ClickButton(f, QDialogButtonBox::Open);
        }));
        QTest::mouseClick(d->findChild<QPushButton*>("view"), Qt::LeftButton);
        EXPECT_TRUE(browser.ran());
        browsed = d->findChild<QLineEdit*>("sharedFolder")->text().toStdString();
        Shoot(d, "account-dialog");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    MenuKeys(Qt::Key_A, {Qt::Key_U, Qt::Key_A});
    ASSERT_TRUE(dialog.ran());
    // The browser's result gets a "/" at the end, which the typed path did not have.
    EXPECT_EQ(browsed, shared + "/");
    std::string info = Zovnet({"user", "info", "ann"});
    EXPECT_EQ(InfoField(info, "full_name"), "Ann Example");
    EXPECT_NE(Members("example.test").find("ann"), std::string::npos);
    // The account joins two groups, that of its domain and the mail group of the set-up.
    EXPECT_NE(Members("NQTUsers").find("ann"), std::string::npos);
    AccountListModel& model = Frame().RightView()->Model();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), "ann");
    EXPECT_EQ(model.index(0, 3).data().toString(), "example.test");
    // "authFile" was ticked when the dialog opened and was left so; hence "Yes".
    EXPECT_EQ(model.index(0, 5).data().toString(), "Yes"); // the AUTH password file
    Shoot(&Frame(), "main-window");
}

// The account name is checked as it loses the focus, as a warning only; a
// Cancel then stores nothing.
TEST_F(MainWindowTest, AccountNameIsWarnedAboutOnFocusLoss)
{
    SetupDone({"example.test"});
    Start();
    Click(Item({"Domain Lists", "example.test", "User"}));
    SeenBox seen;
    bool stillOpen = false;
    ModalWait dialog(std::function<void(CAccountDlg*)>([&](CAccountDlg* d) {
        // Two periods and nothing else, which the name rule does not accept.
        Type(d->findChild<QLineEdit*>("account"), "..");
        auto box = AnswerBox(&seen);
        QTest::keyClick(d->findChild<QLineEdit*>("account"), Qt::Key_Tab);
        EXPECT_TRUE(box->ran());
        stillOpen = d->isVisible();
        ClickButton(d, QDialogButtonBox::Cancel);
    }));
    // Insert in the right pane opens the same dialog as "Add user" in the menu.
    QTest::keyClick(Frame().RightView()->ActiveView(), Qt::Key_Insert);
    ASSERT_TRUE(dialog.ran());
    EXPECT_EQ(seen.text, "It is invalid only with \"a period\".");
    EXPECT_EQ(seen.caption, "account");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(Zovnet({"user", "list"}).find(".."), std::string::npos);
}

// Turning "Setup AUTH File" on in the update asks for the password in its
// own dialog and writes the file.
TEST_F(MainWindowTest, UpdateWithAuthTurnedOnAsksForThePassword)
{
    SetupDone({"example.test"});
    ASSERT_EQ(AddDomainGroup(nullptr, "example.test"), 0u);
    // Made without the manager, so no AUTH password file is written and the column starts with
    // "No". The group comes first because this call names it.
    ASSERT_EQ(AddWinUser(nullptr, "", (root_.path() + "/home/bob").c_str(), "bob", "pw-bob", "NQTUsers,example.test"),
              0u);
    Start();
    Click(Item({"Domain Lists", "example.test", "User"}));
    AccountListModel& model = Frame().RightView()->Model();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 3).data().toString(), "example.test");
    EXPECT_EQ(model.index(0, 5).data().toString(), "No");
    QTreeView* report = Frame().RightView()->ReportView();
    // Enter updates the selected row, so bob is clicked before the key is sent.
    QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, report->visualRect(model.index(0, 0)).center());

    bool masked = false;
    ModalWait dialog(std::function<void(CAccountDlg*)>([&](CAccountDlg* d) {
        // Asterisks stand in for the password. The real one cannot be taken from here, which is
        // why a second dialog has to ask for it.
        EXPECT_EQ(d->findChild<QLineEdit*>("password")->text(), "**********");
        EXPECT_EQ(d->findChild<QLineEdit*>("domain")->text(), "example.test");
        EXPECT_FALSE(d->findChild<QCheckBox*>("authFile")->isChecked());
        // Space toggles the box from off to on; that change is what leads to the second dialog.
        QTest::keyClick(d->findChild<QCheckBox*>("authFile"), Qt::Key_Space);
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    // Opened once the account dialog has closed.
    ModalWait auth(std::function<void(CAuthFileDlg*)>([&](CAuthFileDlg* a) {
        EXPECT_EQ(a->windowTitle(), "Setup AUTH File");
        auto* field = a->findChild<QLineEdit*>("password");
        masked = field->echoMode() == QLineEdit::Password && field->maxLength() == 14;
        Type(field, "pw-bob");
        Shoot(a, "auth-file-dialog");
        ClickButton(a, QDialogButtonBox::Ok);
    }));
    // One key press runs both dialogs, one after the other. Both watchers wait from the start, and
    // each goes by the class of its dialog.
    QTest::keyClick(report, Qt::Key_Return);
    ASSERT_TRUE(dialog.ran());
    ASSERT_TRUE(auth.ran());
    EXPECT_TRUE(masked);
    EXPECT_EQ(model.index(0, 5).data().toString(), "Yes");
    EXPECT_EQ(model.index(0, 3).data().toString(), "example.test"); // still in the domain
}

// A right press shows the domain popup and keeps the current item: its
// commands act on the item selected before.
TEST_F(MainWindowTest, RightPressKeepsTheCurrentItemAndShowsTheDomainPopup)
{
    SetupDone({"example.test", "other.test"});
    Start();
    Click(Item({"Domain Lists", "example.test"}));
    Click(Item({"Domain Lists", "other.test"}), Qt::RightButton);
    // The press was on other.test, but the selection must not follow it.
    EXPECT_EQ(Tree()->currentItem(), Item({"Domain Lists", "example.test"}));
    auto* popup = dynamic_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_EQ(popup, Frame().Popup(138));
    SeenBox seen;
    // Answered with Cancel, so the question can be checked without a domain being deleted.
    auto box = AnswerBox(&seen, QMessageBox::Cancel);
    popup->actions().at(2)->trigger(); // "Delete domain(&D)"
    // Triggering an action from code does not close its menu, so it is hidden by hand.
    popup->hide();
    EXPECT_TRUE(box->ran());
    // The domain named is the selected one, not the one under the mouse.
    EXPECT_EQ(seen.text, "It deletes example.test?");
    EXPECT_EQ(DomainNames(), "example.test|other.test|");

    // In the right pane the popup is that of the selected node's kind.
    const std::vector<std::pair<QString, int>> kinds = {{"User", 139}, {"Ailases", 158}, {"MList", 159}};
    for (auto [kind, resource] : kinds) {
        SCOPED_TRACE(kind.toStdString());
        Click(Item({"Domain Lists", "other.test", kind}));
        // Mouse events of an item view go to its viewport, not to the view itself.
        QWidget* pane = Frame().RightView()->ActiveView()->viewport();
        QTest::mouseClick(pane, Qt::RightButton, {}, QPoint(5, 5));
        EXPECT_EQ(QApplication::activePopupWidget(), Frame().Popup(resource));
        // An open popup would take the next round's click, so it is closed first.
        if (QApplication::activePopupWidget()) {
            QApplication::activePopupWidget()->hide();
        }
    }
}

TEST_F(MainWindowTest, LabelEditsGoToTheCoreWhichDecidesTheText)
{
    SetupDone({"example.test", "other.test"});
    RegEnsureKey(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber");
    // A limit under the old name, so that the rename has something to carry over; it is looked for
    // under the new name at the end.
    RegWriteDwordRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber", "example.test", 50);
    Start();
    Click(Item({"Domain Lists", "example.test"}));

    struct Case {
        const char* name;
        const char* typed;
        Qt::Key end;
        const char* box; // "" none
        const char* names;
    };
    // The order matters: the first two cases leave the name as it was, so the rename comes last.
    // "OTHER.test" clashes with other.test because case is ignored.
    const Case cases[] = {
        {"clash without case", "OTHER.test", Qt::Key_Return, "It overlaps.", "example.test|other.test|"},
        {"cancelled", "gone.test", Qt::Key_Escape, "", "example.test|other.test|"},
        {"renamed", "renamed.test", Qt::Key_Return, "", "renamed.test|other.test|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTreeWidgetItem* item = Tree()->currentItem();
        ASSERT_NE(item, nullptr);
        QTest::keyClick(Tree(), Qt::Key_F2);
        QLineEdit* editor = nullptr; // a closed editor lingers until deleted
        // Takes the visible editor and passes over one left from an earlier round.
        for (QLineEdit* e : Tree()->viewport()->findChildren<QLineEdit*>()) {
            editor = e->isVisible() ? e : editor;
        }
        ASSERT_NE(editor, nullptr);
        Type(editor, c.typed);
        // New in each round, so its text stays empty when no box appears.
        SeenBox seen;
        auto box = AnswerBox(&seen);
        // The count before the key, to compare with. The wait below gives up after 1000 turns of
        // the event loop, and the assertion after it then reports the missing edit.
        int ended = Tree()->LabelEditsEnded();
        QTest::keyClick(editor, c.end);
        // The core hears of the edit once the editor has closed.
        for (int i = 0; i < 1000 && Tree()->LabelEditsEnded() == ended; ++i) {
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(Tree()->LabelEditsEnded(), ended + 1);
        EXPECT_EQ(box->ran(), *c.box != '\0');
        EXPECT_EQ(seen.text, c.box);
        if (*c.box) {
            EXPECT_EQ(seen.caption, "domain");
        }
        EXPECT_EQ(DomainNames(), c.names);
        std::string names = c.names;
        // The edited domain is first in the list in all three cases, so the label must be the text
        // before the first "|". After the refused "OTHER.test" it reads "example.test" again.
        EXPECT_EQ(Tree()->currentItem()->text(0).toStdString(), names.substr(0, names.find('|'))); // the label shown
    }
    EXPECT_EQ(RegValue("SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber", "renamed.test"), "50");
    // The account group is renamed along with the domain.
    EXPECT_NE(Zovnet({"group", "list"}).find("renamed.test"), std::string::npos);
}

TEST_F(MainWindowTest, ViewTypeCommandsCarryTheRadioMarkAndLineUpOnlyInIconTypes)
{
    SetupDone();
    Start();
    struct Case {
        int id;
        ListViewType type;
        bool lineUp;
    };
    // Neighbouring cases differ in type, so a click that does nothing cannot pass unseen.
    const Case cases[] = {
        {ID_VIEW_DETAILS, ListViewType::Report, false},
        {ID_VIEW_LARGEICON, ListViewType::Icon, true},
        {ID_VIEW_LIST, ListViewType::List, false},
        {ID_VIEW_SMALLICON, ListViewType::SmallIcon, true},
    };
    auto* toolbar = Frame().findChild<QToolBar*>("toolBar");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Clicks the button the toolbar made for the action, which tests the toolbar as well as
        // the command.
        QTest::mouseClick(toolbar->widgetForAction(Frame().Action(c.id)), Qt::LeftButton);
        EXPECT_EQ(Frame().RightView()->ViewType(), c.type);
        // The report has a widget of its own; in the other three types a different one must be
        // showing.
        EXPECT_EQ(Frame().RightView()->currentWidget() == Frame().RightView()->ReportView(),
                  c.type == ListViewType::Report);
        // Goes through all four commands, so a mark left on the previous type is found too.
        for (const Case& other : cases) {
            EXPECT_EQ(Frame().Action(other.id)->isChecked(), other.id == c.id);
        }
        EXPECT_EQ(Frame().Action(ID_VIEW_LINEUP)->isEnabled(), c.lineUp);
    }
}

TEST_F(MainWindowTest, F6MovesBetweenThePanesAndTreeKeysReachTheDomainCommands)
{
    SetupDone({"example.test"});
    Start();
    // Puts the focus in a known pane, as F6 moves on from wherever it is. With two panes, F6 goes
    // to the list and Shift+F6 back to the tree.
    Tree()->setFocus();
    QTest::keyClick(&Frame(), Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), Frame().RightView()->ActiveView());
    QTest::keyClick(&Frame(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Tree());

    // Delete on a kind item does nothing; on the root it refuses.
    Click(Item({"Domain Lists", "example.test", "MList"}));
    QTest::keyClick(Tree(), Qt::Key_Delete);
    EXPECT_EQ(DomainNames(), "example.test|");
    Click(Item({"Domain Lists"}));
    SeenBox seen;
    // Needed for the root alone: there Delete answers with a box, which would otherwise wait for a
    // user.
    auto box = AnswerBox(&seen);
    QTest::keyClick(Tree(), Qt::Key_Delete);
    EXPECT_TRUE(box->ran());
    EXPECT_EQ(seen.text, "Domain Listscan not be deleted.");
}

// One load per selection change: a click on the selected item loads nothing,
// a right press neither; coming back to it loads again.
TEST_F(MainWindowTest, OnlyASelectionChangeLoadsTheRows)
{
    SetupDone({"example.test"});
    Start();
    int loads = 0;
    // Each reload of the rows resets the model, so counting resets counts loads without looking
    // into the core.
    QObject::connect(&Frame().RightView()->Model(), &QAbstractItemModel::modelReset, [&loads] { ++loads; });
    struct Step {
        const char* kind;
        Qt::MouseButton button;
        bool loads;
    };
    // The third step presses right on "MList" while "User" stays selected, so the left click after
    // it is still a change and loads. The last step shows that rows seen before are loaded afresh.
    const Step steps[] = {
        {"User", Qt::LeftButton, true},   {"User", Qt::LeftButton, false}, {"MList", Qt::RightButton, false},
        {"MList", Qt::LeftButton, true},  {"User", Qt::LeftButton, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.kind) + (step.button == Qt::RightButton ? " right" : " left"));
        int before = loads;
        Click(Item({"Domain Lists", "example.test", step.kind}), step.button);
        // The right press leaves a popup open, which would take the click of the next step.
        if (QApplication::activePopupWidget()) {
            QApplication::activePopupWidget()->hide();
        }
        // Compares before and after, so the test asks whether this step loaded and not how often.
        EXPECT_EQ(loads > before, step.loads);
    }
}

// Enter on a domain item and a double click on a kind item both open the
// dialog of that domain.
TEST_F(MainWindowTest, EnterAndDoubleClickOpenTheDomainsDialog)
{
    SetupDone({"example.test", "other.test"});
    // A separated domain: its choice and address are shown, not editable.
    RegEnsureKey(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\SmtpIP");
    // An address stored under the domain's name is what makes other.test a separated domain;
    // example.test has none.
    RegWriteStringRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\SmtpIP", "other.test", "192.0.2.1");
    Start();
    for (bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick ? "double click" : "Enter");
        // Declared inside the loop, so values from the first round cannot make the second one
        // pass.
        QString shown, smtp;
        bool separate = false, editable = true;
        ModalWait dialog(std::function<void(CDomainDlg*)>([&](CDomainDlg* d) {
            shown = d->findChild<QLineEdit*>("domain")->text();
            separate = d->findChild<QWidget*>("separateBox")->property("checked").toBool();
            smtp = d->findChild<QLineEdit*>("smtpAddress")->text();
            editable = d->findChild<QLineEdit*>("smtpAddress")->isEnabled();
            ClickButton(d, QDialogButtonBox::Cancel);
        }));
        if (doubleClick) {
            QTreeWidgetItem* item = Item({"Domain Lists", "other.test", "MList"});
            Click(item);
            // The double click follows a plain click, so the item is already selected, as it would
            // be with a real mouse.
            QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(item).center());
        } else {
            Click(Item({"Domain Lists", "example.test"}));
            QTest::keyClick(Tree(), Qt::Key_Return);
        }
        ASSERT_TRUE(dialog.ran());
        // Enter was sent on example.test itself. The double click was on the "MList" node, and the
        // dialog shows the domain above it.
        EXPECT_EQ(shown, doubleClick ? "other.test" : "example.test");
        EXPECT_EQ(separate, doubleClick);
        EXPECT_EQ(smtp, doubleClick ? "192.0.2.1" : "");
        // Must hold in both rounds: the address is not editable for a common domain, nor for a
        // separated one that shows it.
        EXPECT_FALSE(editable);
    }
}

// "Account Mode(&M)" runs the set-up over the window and rebuilds the whole
// tree from the stored list, also when the form changed nothing.
TEST_F(MainWindowTest, AccountModeRebuildsTheTreeFromTheStoredList)
{
    SetupDone({"example.test"});
    Start();
    // The NULs are added as single characters, since a literal would end at its first NUL. The run
    // is 12 + 1 + 9 + 1 = 23 bytes long.
    std::string names = std::string("example.test") + '\0' + "late.test" + '\0';
    DWORD size = static_cast<DWORD>(names.size());
    // Written past the running manager, whose tree still shows example.test alone. If late.test
    // appears later, the tree was read again from the registry.
    ASSERT_EQ(RegWriteBinaryRoot(nullptr, kNqtKey, "DomainNamesAreLocal", names.data(), size), 0);
    QWidget* owner = nullptr;
    ModalWait setup(std::function<void(CSelectUserManagerDlg*)>([&](CSelectUserManagerDlg* d) {
        owner = d->parentWidget();
        // Escape leaves the set-up without accepting anything, and the rebuild has to happen all
        // the same.
        QTest::keyClick(d, Qt::Key_Escape);
    }));
    MenuKeys(Qt::Key_S, {Qt::Key_M});
    ASSERT_TRUE(setup.ran());
    // At the first start the same dialog has no parent; opened from the menu it belongs to the
    // window.
    EXPECT_EQ(owner, &Frame());
    EXPECT_EQ(Frame().windowTitle(), " - ZOV Account Manager (Windows Account)");
    // The dump indents by two spaces a level; both domains come with their three kinds, in the
    // stored order.
    EXPECT_EQ(Tree()->Dump(), "Domain Lists\n  example.test\n    User\n    Ailases\n    MList\n"
                              "  late.test\n    User\n    Ailases\n    MList\n");
}

TEST_F(MainWindowTest, AboutFromTheToolbarShowsTheVersionLine)
{
    SetupDone();
    Start();
    QString caption, version;
    // Copies the texts out while the dialog is open, as it may be gone when they are compared.
    ModalWait about(std::function<void(CAboutDlg*)>([&](CAboutDlg* d) {
        caption = d->windowTitle();
        version = d->findChild<QLabel*>("version")->text();
        Shoot(d, "about-dialog");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    auto* toolbar = Frame().findChild<QToolBar*>("toolBar");
    QTest::mouseClick(toolbar->widgetForAction(Frame().Action(ID_APP_ABOUT)), Qt::LeftButton);
    ASSERT_TRUE(about.ran());
    EXPECT_EQ(caption, "Account Manager");
    EXPECT_EQ(version, "ZOV Account Manager (2.21)");
}

} // namespace
