// The list dialog's member import at scale: a member file of 10,000
// addresses against one of 1,000, each imported by a fresh process into
// its own root (the median of three), once through the dialog's core model
// and once by a click on "Inport" in the Qt dialog on the offscreen
// platform (its progress window and member list included). Prints the time
// and the peak resident memory per member and "PASS
// listmembers_<way>_<figure>_linear" when 10,000's cost per member is at
// most 1.3 times 1,000's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "bench/support/childrun.h"
#include "common/listdialog/listdialog.h"
#include "common/listdialog/tests/fakelistport.h"
#include "manager/ui/listdlg.h"
#include "platform/base/root.h"

namespace {

constexpr int kSizes[] = {1000, 10000};
constexpr int kRuns = 3;
constexpr double kTarget = 1.3;

struct Run {
    double seconds = -1;
    long peakKiB = 0;
};

enum class Way { Core, Dialog };

// The member file of `members` addresses in `dir`.
std::string WriteMemberFile(const std::string& dir, int members)
{
    const std::string file = dir + "/members.txt";
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < members; ++i) {
        out << "member" << i << "@bench.test\r\n";
    }
    return file;
}

// The Qt dialog's port with the member file chosen already: the dialog is
// shown, its list named and "Inport" clicked; the click returns once the
// members are stored and listed.
class BenchDialogPort : public QtListDialogPort {
public:
    explicit BenchDialogPort(std::string file) : file_(std::move(file)) {}
    std::optional<std::string> ChooseFile(const ListFileRequest&) override { return file_; }
    bool Run(ListDialog& model) override
    {
        CMListDlg dlg(model);
        dlg.show();
        QApplication::processEvents();
        dlg.findChild<QLineEdit*>("listName")->setText("bench");
        auto start = std::chrono::steady_clock::now();
        dlg.findChild<QPushButton*>("import")->click();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        shown = static_cast<size_t>(dlg.findChild<QListWidget*>("memberList")->count());
        dlg.reject();
        return false;
    }
    double seconds = -1;
    size_t shown = 0;

private:
    std::string file_;
};

int ImportOnceInDialog(const std::string& dir, int members)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform's notes (no window system) would bury the
    // figures; critical messages still show.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
    });
    int argc = 1;
    char name[] = "listmembers_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    BenchDialogPort port(WriteMemberFile(dir, members));
    RecordingMessagePort boxes;
    EditMailingList(port, boxes, "");
    if (port.shown != static_cast<size_t>(members)) {
        std::fprintf(stderr, "the dialog lists %zu of %d members\n", port.shown, members);
        return 1;
    }
    std::printf("%.6f\n", port.seconds);
    return 0;
}

// The child: a root in `dir`, the member file, one import; prints the
// seconds of the import and exits 0 when every member was stored.
int ImportOnce(const std::string& dir, int members, Way way)
{
    setenv("ZOV_ROOT", dir.c_str(), 1);
    ZovResetRootForTesting();
    if (way == Way::Dialog) {
        return ImportOnceInDialog(dir, members);
    }
    const std::string file = WriteMemberFile(dir, members);
    FakeListDialogPort port;
    RecordingMessagePort boxes;
    port.fileAnswers.push_back(file);
    double seconds = -1;
    size_t shown = 0;
    port.scripts.push_back([&](ListDialog& d) {
        d.values.name = "bench";
        auto start = std::chrono::steady_clock::now();
        d.ImportListMembers();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        shown = d.MemberCount();
        return true;
    });
    if (EditMailingList(port, boxes, "") != "bench" || shown != static_cast<size_t>(members)) {
        std::fprintf(stderr, "the import stored %zu of %d members\n", shown, members);
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}

Run Measure(int members, Way way)
{
    char tmpl[] = "/tmp/listmembers-bench-XXXXXX";
    Run run;
    if (!mkdtemp(tmpl)) {
        return run;
    }
    ChildResult r = RunInChild([&] { return ImportOnce(tmpl, members, way); });
    if (r.ok) {
        run.seconds = std::atof(r.out.c_str());
        run.peakKiB = r.peakKiB;
    }
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return run;
}

// One way's figures; false when an import did not finish.
bool Report(Way way, const char* wayName)
{
    double perMember[2][2] = {};
    for (int s = 0; s < 2; ++s) {
        std::vector<double> times;
        std::vector<long> peaks;
        for (int r = 0; r < kRuns; ++r) {
            Run run = Measure(kSizes[s], way);
            if (run.seconds < 0) {
                std::printf("FAIL listmembers_%s: the import of %d members did not finish\n", wayName, kSizes[s]);
                return false;
            }
            times.push_back(run.seconds);
            peaks.push_back(run.peakKiB);
        }
        std::sort(times.begin(), times.end());
        std::sort(peaks.begin(), peaks.end());
        double t = times[kRuns / 2];
        long peak = peaks[kRuns / 2];
        perMember[0][s] = t / kSizes[s];
        perMember[1][s] = static_cast<double>(peak) / kSizes[s];
        std::printf("%s, %6d members: import %.3f s (%.1f us a member), peak %ld KiB\n", wayName, kSizes[s], t,
                    perMember[0][s] * 1e6, peak);
    }
    const char* names[] = {"time", "memory"};
    for (int f = 0; f < 2; ++f) {
        double ratio = perMember[f][0] > 0 ? perMember[f][1] / perMember[f][0] : 0;
        std::printf("%s %s per member: 10,000 / 1,000 = %.2f\n", wayName, names[f], ratio);
        std::printf("%s listmembers_%s_%s_linear\n", ratio > 0 && ratio <= kTarget ? "PASS" : "FAIL", wayName,
                    names[f]);
    }
    return true;
}

} // namespace

int main()
{
    bool core = Report(Way::Core, "core");
    bool dialog = Report(Way::Dialog, "dialog");
    return core && dialog ? 0 : 1;
}
