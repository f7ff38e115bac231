// The control panel's Aliases and Lists pages at scale: a root of 1,000
// aliases and 1,000 lists against one of 100 of each, each measured by a
// fresh process (the median of five after one that warms the caches) on
// the offscreen platform, in the property sheet with those two pages (the
// toolkit's own start-up warmed before by an empty sheet). Measured: the
// sheet made, shown and painted on its first tab, Aliases (the page made,
// OnInitDialog, LoadFromCore); then the switch to the Lists tab until the
// sheet is painted with that page made and filled. Prints
// "PASS control_pages_under_1s" when both pages of 1,000 take less than a
// second together, and "PASS control_pages_linear" when 1,000 costs at
// most 12 times 100 (about 10 when linear).
#include <unistd.h>

#include <QApplication>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/childrun.h"
#include "common/aliasrecord/aliasrecord.h"
#include "common/listrecord/listsettings.h"
#include "control/ui/aliasespage.h"
#include "control/ui/listspage.h"
#include "control/ui/propertysheet.h"
#include "platform/base/root.h"
#include "platform/registry/registry.h"

namespace {

constexpr int kSizes[] = {100, 1000};
constexpr int kTimedRuns = 5;
constexpr double kLinearTarget = 12.0;
constexpr double kSecondsTarget = 1.0;

using Clock = std::chrono::steady_clock;

struct Times {
    double aliases = -1;
    double lists = -1;
};

bool MakeKey(const std::string& path, HKEY* out = nullptr)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) !=
        ERROR_SUCCESS) {
        return false;
    }
    if (out) {
        *out = key;
    } else {
        RegCloseKey(key);
    }
    return true;
}

bool SetText(HKEY key, const char* name, const std::string& text)
{
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
}

// `count` aliases and `count` lists (each with a member and the seven
// values of a new list), in two transactions.
bool Fill(int count)
{
    {
        RegBatch batch(ALIASES_KEY);
        for (int i = 1; i <= count; ++i) {
            HKEY key = nullptr;
            std::string n = std::to_string(i);
            if (!MakeKey(AliasKeyPath(AliasKeyName(i)), &key)) {
                return false;
            }
            bool ok = SetText(key, kAliasValueName, "user" + n + "@bench.test") &&
                      SetText(key, kMappedToValueName, "target" + n + "@elsewhere.test");
            RegCloseKey(key);
            if (!ok) {
                return false;
            }
        }
        if (batch.Commit() != ERROR_SUCCESS) {
            return false;
        }
    }
    RegBatch batch(LISTS_KEY);
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "list%05d", i);
        if (!MakeKey(ListKeyPath(name) + "\\Members\\member@bench.test")) {
            return false;
        }
        CListSettings settings;
        WriteListSettings(settings, ListKeyPath(name).c_str());
    }
    return batch.Commit() == ERROR_SUCCESS;
}

template <typename Page>
QtControlPage* Make(PanelContext& context, QWidget* parent)
{
    return new Page(context, parent);
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The child: a filled root in `dir`, each page timed once; prints
// "<aliases s> <lists s>".
int MeasureOnce(const std::string& dir, int count)
{
    setenv("ZOV_ROOT", dir.c_str(), 1);
    ZovResetRootForTesting();
    if (!Fill(count)) {
        std::fprintf(stderr, "the root could not be filled\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
    });
    int argc = 1;
    char name[] = "control_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    PanelContext context;
    {
        // The style, fonts and platform are made once per process: not
        // the pages' cost.
        QtPropertySheet warm(context, {});
        warm.show();
        warm.repaint();
    }
    // The sheet opens on the Aliases page; the Lists tab is the second.
    const std::vector<PanelPageEntry> table = {{"Aliases", Make<QtAliasesPage>}, {"Lists", Make<QtListsPage>}};
    auto start = Clock::now();
    QtPropertySheet sheet(context, table);
    sheet.show();
    sheet.repaint();
    const double aliases = Since(start);
    start = Clock::now();
    sheet.Tabs()->setCurrentIndex(1);
    sheet.repaint();
    const double lists = Since(start);
    auto* aliasesPage = dynamic_cast<QtAliasesPage*>(sheet.Page(0));
    auto* listsPage = dynamic_cast<QtListsPage*>(sheet.Page(1));
    const size_t expected = static_cast<size_t>(count);
    if (!aliasesPage || !listsPage || aliasesPage->Aliases().rows.size() != expected ||
        listsPage->Lists().names.size() != expected) {
        std::fprintf(stderr, "a page did not show %d rows\n", count);
        return 1;
    }
    std::printf("%.6f %.6f\n", aliases, lists);
    return 0;
}

Times Measure(int count)
{
    Times t;
    char tmpl[] = "/tmp/zov-cpbench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        return t;
    }
    ChildResult r = RunInChild([&] { return MeasureOnce(tmpl, count); });
    if (r.ok && std::sscanf(r.out.c_str(), "%lf %lf", &t.aliases, &t.lists) != 2) {
        t = Times{};
    }
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return t;
}

} // namespace

int main()
{
    double aliases[2] = {};
    double lists[2] = {};
    for (int s = 0; s < 2; ++s) {
        std::vector<double> a, l;
        for (int run = 0; run <= kTimedRuns; ++run) {
            Times t = Measure(kSizes[s]);
            if (t.aliases < 0 || t.lists < 0) {
                std::printf("the pages of %d aliases and lists did not show\n", kSizes[s]);
                std::printf("FAIL control_pages_under_1s\nFAIL control_pages_linear\n");
                return 1;
            }
            if (run > 0) {
                a.push_back(t.aliases);
                l.push_back(t.lists);
            }
        }
        aliases[s] = Median(a);
        lists[s] = Median(l);
        std::printf("%5d of each: Aliases page %7.2f ms, Lists page %7.2f ms, both %7.2f ms\n", kSizes[s],
                    aliases[s] * 1e3, lists[s] * 1e3, (aliases[s] + lists[s]) * 1e3);
    }
    const double both[2] = {aliases[0] + lists[0], aliases[1] + lists[1]};
    std::printf("Aliases page: 1,000 costs %.2f x 100\n", aliases[1] / aliases[0]);
    std::printf("Lists page: 1,000 costs %.2f x 100\n", lists[1] / lists[0]);
    const double ratio = both[1] / both[0];
    std::printf("both pages: 1,000 costs %.2f x 100 (about 10 if linear; target <= %.0f)\n", ratio, kLinearTarget);
    std::printf("%s control_pages_under_1s\n", both[1] < kSecondsTarget ? "PASS" : "FAIL");
    std::printf("%s control_pages_linear\n", ratio <= kLinearTarget ? "PASS" : "FAIL");
    return 0;
}
