// The account manager's load of a domain's "User" node at scale: a domain
// of 10,000 accounts against one of 1,000, each in its own root and loaded
// by a fresh process of this program (the median of five loads after one
// that warms the caches), in the Qt front end on the offscreen platform.
// Measured from the click on the node: the first paint of the progress
// window's bar and the filled list painted; and the loading process's peak
// resident memory. Prints "PASS manager_<figure>_linear" when 10,000 costs
// at most 12 times 1,000.
#include <unistd.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/childrun.h"
#include "common/userfiles/userfiles.h"
#include "manager/ui/leftview.h"
#include "manager/ui/loadingdlg.h"
#include "manager/ui/managerapp.h"
#include "platform/accounts/accounts.h"
#include "platform/base/root.h"
#include "platform/registry/registry.h"

namespace {

constexpr int kSizes[] = {1000, 10000};
constexpr int kTimedLoads = 5;
constexpr double kTarget = 12.0;
constexpr const char kDomain[] = "bench.test";
constexpr const char kSuiteKey[] = "SOFTWARE\\KAVRO\\NQT";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The Qt port, timing what the window paints: the first paint of the
// progress bar while the loader lets paint events through.
class TimingUi : public QtManagerUi {
public:
    Clock::time_point start;
    double firstPaint = -1;

    void PumpEvents() override
    {
        QtManagerUi::PumpEvents();
        if (firstPaint < 0 && Progress() && Progress()->BarPaints() > 0) {
            firstPaint = Seconds(start, Clock::now());
        }
    }
};

// The child: the manager started on ZOV_ROOT, one click on the bench
// domain's "User" node; prints "<rows> <first paint s> <filled s>".
int LoadOnce(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (!EnterConfigDirectory()) {
        std::fprintf(stderr, "no manager directory\n");
        return 1;
    }
    auto owned = std::make_unique<TimingUi>();
    TimingUi& ui = *owned;
    ManagerApp manager(std::move(owned));
    manager.Start();
    if (!QTest::qWaitForWindowExposed(&manager.Frame())) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    ManagerSession& s = manager.Session();
    TreeItem* root = s.tree.FindChildItem(nullptr, kDomainListsRoot);
    TreeItem* domain = root ? s.tree.FindChildItem(root, kDomain) : nullptr;
    TreeItem* users = domain ? s.tree.FindChildItem(domain, kKindUser) : nullptr;
    CLeftView* tree = manager.Frame().LeftView();
    QTreeWidgetItem* item = users ? tree->ItemOf(users) : nullptr;
    if (!item) {
        std::fprintf(stderr, "no \"User\" node of %s\n", kDomain);
        return 1;
    }
    tree->scrollToItem(item);
    QRect rect = tree->visualItemRect(item);
    ui.start = Clock::now();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    // The load ran inside the click; the list paints on the next pass.
    QCoreApplication::processEvents();
    double filled = Seconds(ui.start, Clock::now());
    std::printf("%d %.6f %.6f\n", s.doc.RowCount(), ui.firstPaint, filled);
    return 0;
}

bool SetValue(const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSuiteKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    bool ok = RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool AddGroup(const char* name, const char* comment)
{
    LOCALGROUP_INFO_1 info{const_cast<char*>(name), const_cast<char*>(comment)};
    return NetLocalGroupAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&info), nullptr) == 0;
}

// A root in `dir` with `users` accounts "u00000".. in NQTUsers and in the
// bench domain's group, each with its mailbox directory; the set-up done.
bool MakeRoot(const std::string& dir, int users, std::string* error)
{
    setenv("ZOV_ROOT", dir.c_str(), 1);
    ZovResetRootForTesting();
    DWORD one = 1;
    const char multi[] = "bench.test\0";
    if (AccountsSetHashCost(1, 8192) != 0 || !AddGroup("NQTUsers", "Mail server user's group") ||
        !AddGroup(kDomain, kDomain) || !SetValue("UserManager", REG_DWORD, &one, sizeof one) ||
        !SetValue("MailGroup", REG_SZ, "NQTUsers", 9) || !SetValue("Membership", REG_SZ, "", 1) ||
        !SetValue("DomainNamesAreLocal", REG_MULTI_SZ, multi, sizeof multi)) {
        *error = "the store or the registry could not be set up";
        return false;
    }
    std::vector<std::string> names;
    for (int u = 0; u < users; ++u) {
        char name[16];
        std::snprintf(name, sizeof name, "u%05d", u);
        names.push_back(name);
    }
    std::atomic<int> next{0}, failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            for (int u = next++; u < users; u = next++) {
                std::string password = "pw-" + names[static_cast<size_t>(u)] + "-Bench";
                USER_INFO_1 info{};
                info.usri1_name = names[static_cast<size_t>(u)].data();
                info.usri1_password = password.data();
                info.usri1_priv = USER_PRIV_USER;
                info.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
                if (NetUserAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&info), nullptr) != 0) {
                    ++failures;
                    continue;
                }
                CreateMailDirectory(names[static_cast<size_t>(u)].c_str());
            }
        });
    }
    for (auto& t : workers) {
        t.join();
    }
    std::vector<LOCALGROUP_MEMBERS_INFO_3> members;
    for (std::string& n : names) {
        members.push_back({n.data()});
    }
    for (const char* group : {"NQTUsers", kDomain}) {
        if (NetLocalGroupAddMembers(nullptr, group, 3, reinterpret_cast<const BYTE*>(members.data()),
                                    static_cast<DWORD>(members.size())) != 0) {
            ++failures;
        }
    }
    if (failures) {
        *error = std::to_string(failures.load()) + " accounts or memberships could not be made";
        return false;
    }
    return true;
}

struct Load {
    int rows = -1;
    double firstPaint = -1;
    double filled = -1;
    long peakKiB = 0;
};

// One load by a fresh process of this program on the root `dir`.
Load RunLoad(const std::string& dir)
{
    Load out;
    // The toolkit's warnings stay in the root, shown when the load fails.
    const std::string errPath = dir + "/load.err";
    ChildResult r = RunSelfOnRoot(dir, {"--load"}, errPath);
    if (r.ok && std::sscanf(r.out.c_str(), "%d %lf %lf", &out.rows, &out.firstPaint, &out.filled) == 3) {
        out.peakKiB = r.peakKiB;
    } else {
        out.rows = -1;
        std::ifstream err(errPath);
        std::string line;
        while (std::getline(err, line)) {
            std::fprintf(stderr, "load: %s\n", line.c_str());
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--load") == 0) {
        return LoadOnce(argc, argv);
    }
    std::vector<std::string> roots;
    std::string error;
    bool ready = true;
    for (int size : kSizes) {
        char tmpl[] = "/tmp/zov-mgrbench-XXXXXX";
        if (!mkdtemp(tmpl)) {
            error = "no temporary directory";
            ready = false;
            break;
        }
        roots.push_back(tmpl);
        if (!MakeRoot(tmpl, size, &error)) {
            ready = false;
            break;
        }
    }
    struct Figures {
        std::vector<double> paint, filled, peak;
    } figures[2];
    for (int run = 0; ready && run <= kTimedLoads; ++run) {
        for (int i = 0; i < 2 && ready; ++i) {
            Load l = RunLoad(roots[static_cast<size_t>(i)]);
            if (l.rows != kSizes[i] || l.firstPaint < 0) {
                error = "a load of " + std::to_string(kSizes[i]) + " accounts gave " + std::to_string(l.rows) +
                        " rows" + (l.firstPaint < 0 ? " and no progress paint" : "");
                ready = false;
            } else if (run > 0) {
                figures[i].paint.push_back(l.firstPaint);
                figures[i].filled.push_back(l.filled);
                figures[i].peak.push_back(static_cast<double>(l.peakKiB));
            }
        }
    }
    for (const std::string& r : roots) {
        std::error_code ec;
        std::filesystem::remove_all(r, ec);
    }
    const char* names[] = {"paint", "list", "rss"};
    if (!ready) {
        std::printf("set-up or load failed: %s\n", error.c_str());
        for (const char* n : names) {
            std::printf("FAIL manager_%s_linear\n", n);
        }
        return 0;
    }
    double m[2][3];
    for (int i = 0; i < 2; ++i) {
        m[i][0] = Median(figures[i].paint);
        m[i][1] = Median(figures[i].filled);
        m[i][2] = Median(figures[i].peak);
        std::printf("%6d accounts: first paint %8.2f ms, filled list %8.1f ms, peak RSS %7.0f KiB\n", kSizes[i],
                    m[i][0] * 1e3, m[i][1] * 1e3, m[i][2]);
    }
    for (int f = 0; f < 3; ++f) {
        double ratio = m[0][f] > 0 ? m[1][f] / m[0][f] : 0;
        std::printf("%s: 10,000 costs %.2f x 1,000 (target <= %.0f)\n", names[f], ratio, kTarget);
        std::printf("%s manager_%s_linear\n", ratio > 0 && ratio <= kTarget ? "PASS" : "FAIL", names[f]);
    }
    return 0;
}
