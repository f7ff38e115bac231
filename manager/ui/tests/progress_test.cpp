// The progress window of a long load: 2,000 accounts in one domain. The
// range is the member count after the first loader call, the position moves
// by whole pages (at least 16, then at least 3 a call), and the bar is
// painted while the loader runs, before the list is filled.
#include <QProgressBar>
#include <QTreeWidget>

#include "manager/ui/leftview.h"
#include "manager/ui/loadingdlg.h"
#include "manager/ui/usermanagerview.h"
#include "manager/ui/tests/uitest.h"

namespace {

// Shoot is republished as public because RecordingUi, which does not derive from the fixture,
// calls it as ProgressTest::Shoot.
class ProgressTest : public ManagerUiTest {
public:
    using ManagerUiTest::Shoot;
};

// Each override records its arguments or a snapshot and also forwards to QtManagerUi, so the real
// window and list keep working while the test watches them.
class RecordingUi : public QtManagerUi {
public:
    struct Pause {
        int paints;
        int paintedValue;
        int listRows;
    };
    std::vector<uint32_t> ranges;
    std::vector<uint32_t> positions;
    std::vector<Pause> pauses;
    // The -1 defaults mean "not recorded": if the matching call never comes, the checks at the end
    // of the test fail instead of passing on a zero.
    int paintsAtClose = -1;
    int rowsAtClose = -1;
    int filledWith = -1;
    bool frameless = false;
    int centreOffset = -1;

    void SetProgressRange(uint32_t upper) override
    {
        ranges.push_back(upper);
        QtManagerUi::SetProgressRange(upper);
    }
    void SetProgressPos(uint32_t pos) override
    {
        positions.push_back(pos);
        QtManagerUi::SetProgressPos(pos);
    }
    void PumpEvents() override
    {
        // Events are handled first, so the paint counts read below include what this pump painted.
        QtManagerUi::PumpEvents();
        // An empty pauses vector marks the first pump with the window up; the geometry and the
        // screenshot are taken only then.
        if (Progress() && pauses.empty()) {
            CLoadingDlg* dlg = Progress();
            frameless = dlg->windowFlags().testFlag(Qt::FramelessWindowHint) && dlg->isVisible();
            centreOffset = (dlg->frameGeometry().center() - Frame()->frameGeometry().center()).manhattanLength();
            ProgressTest::Shoot(dlg, "loading-dialog");
        }
        if (Progress()) {
            pauses.push_back({Progress()->BarPaints(), Progress()->PaintedValue(), ListRows()});
        }
    }
    void CloseProgress() override
    {
        // The text picks out the account load's window, since other closes may pass through here.
        // The values are read before forwarding, while the window still exists.
        if (Progress() && Progress()->Text() == "Loading an account.....") {
            paintsAtClose = Progress()->BarPaints();
            rowsAtClose = ListRows();
        }
        QtManagerUi::CloseProgress();
    }
    void FillAccountList(int count) override
    {
        filledWith = count;
        QtManagerUi::FillAccountList(count);
    }
    // Returns -1 without a frame, which keeps "no window yet" apart from an empty list, 0.
    int ListRows() { return Frame() ? Frame()->RightView()->Model().rowCount() : -1; }
};


TEST_F(ProgressTest, TwoThousandAccountsMoveAndPaintTheBarBeforeTheListFills)
{
    constexpr int kAccounts = 2000;
    SetupDone({"example.test"});
    ASSERT_EQ(AddDomainGroup(nullptr, "example.test"), 0u);
    for (int i = 0; i < kAccounts; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "u%04d", i);
        ASSERT_EQ(
            AddWinUser(nullptr, "", (root_.path() + "/home/" + name).c_str(), name, "pw", "NQTUsers,example.test"), 0u)
            << name;
    }
    auto owned = std::make_unique<RecordingUi>();
    // The app takes ownership of the recorder, so this pointer is good only while app lives.
    RecordingUi* ui = owned.get();
    ManagerApp app(std::move(owned));
    app.Start();
    // Drops what the start itself recorded, so the checks below see only the load begun by the
    // click.
    ui->ranges.clear();
    ui->positions.clear();

    CLeftView* tree = app.Frame().LeftView();
    // First item under the root is the domain, and its first child is the account node.
    QTreeWidgetItem* user = tree->topLevelItem(0)->child(0)->child(0);
    ASSERT_EQ(user->text(0), "User");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(user).center());

    // Comparing the whole vector also proves that the range was set exactly once.
    ASSERT_EQ(ui->ranges, std::vector<uint32_t>{kAccounts});
    ASSERT_GE(ui->positions.size(), 2u);
    EXPECT_GE(ui->positions[0], 16u);
    for (size_t i = 1; i < ui->positions.size(); ++i) {
        // After a first position of 16, for example, the next must be 19 or more; the last step is
        // held to this too.
        EXPECT_GE(ui->positions[i], ui->positions[i - 1] + 3) << "call " << i;
    }
    EXPECT_EQ(ui->positions.back(), static_cast<uint32_t>(kAccounts));

    // Painted during the load with a moved bar, while the list was still empty.
    ASSERT_FALSE(ui->pauses.empty());
    bool paintedMoving = false;
    for (const RecordingUi::Pause& p : ui->pauses) {
        EXPECT_EQ(p.listRows, 0);
        // Both conditions must hold in the same pause: a paint at value 0 would not show that the
        // bar moved.
        paintedMoving = paintedMoving || (p.paints > 0 && p.paintedValue > 0);
    }
    EXPECT_TRUE(paintedMoving);
    EXPECT_TRUE(ui->frameless);
    EXPECT_LE(ui->centreOffset, 2); // centred on the main window
    EXPECT_GT(ui->paintsAtClose, 0);
    EXPECT_EQ(ui->rowsAtClose, 0);
    EXPECT_EQ(ui->filledWith, kAccounts);
    EXPECT_EQ(ui->ListRows(), kAccounts);
}

} // namespace
