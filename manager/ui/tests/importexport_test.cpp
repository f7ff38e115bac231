// Import and export through the window's Account menu: the file chooser
// (non-native, typed into), the summary box, the rows of the reload, the
// accounts read back with zovnet and the export file's bytes and mode.
#include <sys/stat.h>

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>

#include <fstream>

#include "manager/core/commands.h"
#include "manager/ui/leftview.h"
#include "manager/ui/tests/uitest.h"
#include "manager/ui/usermanagerview.h"
#include "tests/support/testfiles.h"

namespace {

// Runs the import and export commands as a user would: select the domain's user node, trigger the
// menu action, type a path into the chooser and answer the boxes that follow. ClickUserNode has to
// come before RunWithFile, which expects its action to be enabled. Results are read from the
// window's model, from the account tool and from the file written.
class ImportExportWindowTest : public ManagerUiTest {
protected:
    void Start()
    {
        app_ = std::make_unique<ManagerApp>();
        app_->Start();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app_->Frame()));
    }
    CMainFrame& Frame() { return app_->Frame(); }
    // Finds the node in the session's tree and maps it to its widget item. A missing step passes
    // null on, so one assertion covers them all; it leaves this helper but not the calling test.
    void ClickUserNode(const std::string& domain)
    {
        ManagerSession& s = app_->Session();
        TreeItem* root = s.tree.FindChildItem(nullptr, kDomainListsRoot);
        TreeItem* d = root ? s.tree.FindChildItem(root, domain) : nullptr;
        TreeItem* k = d ? s.tree.FindChildItem(d, kKindUser) : nullptr;
        CLeftView* tree = Frame().LeftView();
        QTreeWidgetItem* item = k ? tree->ItemOf(k) : nullptr;
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
    }
    // Triggers menu command `id` with the file chooser answered by typing
    // `path`; the boxes shown meanwhile, "caption: text", answered OK.
    std::vector<std::string> RunWithFile(int id, const std::string& path, std::string* title)
    {
        std::vector<std::string> boxes;
        ModalWait chooser(std::function<void(QFileDialog*)>([&](QFileDialog* d) {
            *title = d->windowTitle().toStdString();
            EXPECT_EQ(d->nameFilters(), (QStringList{"TXT Files (*.txt)", "All Files (*.*)"}));
            Shoot(d, std::string("file-") + *title);
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(path));
            QTest::keyClick(name, Qt::Key_Return);
        }));
        // Triggering the action blocks while dialogs are open, so the boxes are answered from a
        // zero-interval timer, which fires in the dialogs' own event loops whenever those are
        // idle.
        QTimer answer;
        answer.setInterval(0);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            // The cast passes over the file chooser, which is a modal widget too.
            auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                return;
            }
            boxes.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            Shoot(box, "import-summary");
            // A box without an OK button is rejected, so that it cannot block the test.
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        });
        answer.start();
        QAction* action = Frame().Action(id);
        EXPECT_TRUE(action && action->isEnabled());
        if (action) {
            action->trigger();
        }
        EXPECT_TRUE(chooser.ran());
        return boxes;
    }
    std::unique_ptr<ManagerApp> app_;
};

TEST_F(ImportExportWindowTest, AFileImportedThroughTheMenuIsSummedUpAndExportsBackOwnerOnly)
{
    SetupDone({"example.test"});
    // The first line of the import file names this group for ann.
    ASSERT_EQ(AddLocalGroup(nullptr, "example.test", "example.test"), 0u);
    const std::string dir = root_.path();
    const std::string in = dir + "/accounts.txt";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // manager reads the file.
    std::ofstream(in, std::ios::binary) << "ann\t**********\tAnn A\texample.test\t" << dir
                                        << "/home/ann\t1\t1\t900\t1\t0\n"
                                           "bad/name\t**********\t\t\t\t0\t0\t0\t1\t1\n";
    Start();
    ClickUserNode("example.test");
    std::string title;
    std::vector<std::string> boxes = RunWithFile(ID_IMPORT_USER, in, &title);
    EXPECT_EQ(title, "IMPORT");
    EXPECT_EQ(boxes, std::vector<std::string>{"account: Imported: 1\nExisting: 0\nWithout password: 1\nSkipped: 1\n"
                                              "Failed: 0\nline 2, bad/name: It has an invalid character."});
    EXPECT_EQ(Frame().RightView()->Model().rowCount(), 1);
    std::string info = Zovnet({"user", "info", "ann"});
    EXPECT_EQ(InfoField(info, "full_name"), "Ann A");
    EXPECT_EQ(InfoField(info, "home"), dir + "/home/ann");
    // The file names example.test alone; NQTUsers is added by the import.
    EXPECT_EQ(InfoField(info, "groups"), "NQTUsers,example.test");

    const std::string out = dir + "/export.txt";
    boxes = RunWithFile(ID_EXPORT_USER, out, &title);
    EXPECT_EQ(title, "EXPORT");
    EXPECT_EQ(boxes, std::vector<std::string>{});
    // Not an exact copy of the line imported: the two fields after the home folder went in as 1
    // and 1 and come out as 0 and 0. The password stays ten asterisks.
    EXPECT_EQ(testfiles::ReadFile(out), "ann\t**********\tAnn A\texample.test\t" + dir + "/home/ann\t0\t0\t900\t1\t0\n");
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The mask also takes in the set-ID and sticky bits, so the mode must be exactly read and
    // write for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

} // namespace
