// The account manager's import at scale: a file of 10,000 account lines
// against one of 1,000 (the placeholder password: no hash), each imported
// into its own root by a fresh process of this program, the core without a
// toolkit. Per line: the import's time (the reload included) and the
// process's peak resident memory. Prints "PASS manager_import_<figure>"
// when 10,000 cost at most 1.3 times 1,000 per line, and the time of one
// password hash at the store's default cost (a line with a password pays it).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/childrun.h"
#include "common/accountmode/accountmode.h"
#include "common/editreg/registryroot.h"
#include "common/mailboxdir/mailboxdir.h"
#include "common/winaccount/messageport.h"
#include "common/winaccount/winaccount.h"
#include "manager/core/importexport.h"
#include "platform/accounts/accounts.h"
#include "platform/accounts/store.h"
#include "platform/base/root.h"

namespace {

constexpr int kSizes[] = {1000, 10000};
constexpr double kTarget = 1.3;
constexpr const char kDomain[] = "bench.test";

using Clock = std::chrono::steady_clock;

// A front end that shows nothing.
class QuietUi : public ManagerUi {
public:
    bool RunDomainDialog(DomainDialogValues&, const DialogCheck<DomainDialogValues>&) override { return false; }
    bool RunAccountDialog(AccountDialogValues&, const DialogCheck<AccountDialogValues>&) override { return false; }
    bool RunAuthFileDialog(std::string*, const DialogCheck<std::string>&) override { return false; }
    std::optional<std::string> BrowseFolder() override { return std::nullopt; }
    std::optional<std::string> RunFileDialog(const FileDialogRequest&) override { return std::nullopt; }
    void OpenProgress(const std::string&) override {}
    void SetProgressRange(uint32_t) override {}
    void SetProgressPos(uint32_t) override {}
    void CloseProgress() override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void PumpEvents() override {}
    std::vector<int> SelectedRows() override { return {}; }
    void SetListColumns(const std::string&) override {}
    void FillAccountList(int) override {}
    void RefreshAccountRow(int) override {}
    void DeleteListItem(int) override {}
    ListViewType GetListViewType() override { return ListViewType::Report; }
    void SetListViewType(ListViewType) override {}
    void TreeChanged() override {}
};

class NoSetup : public AccountModeDialog {
public:
    bool Run(AccountModeValues&, const std::function<std::vector<std::string>(const std::string&)>&,
             const std::function<bool(const AccountModeValues&)>&) override
    {
        return false;
    }
};

// The child: imports `lines` placeholder lines into the root of ZOV_ROOT
// and prints the lines imported and the seconds taken.
int ImportOnce(int lines)
{
    RecordingMessagePort quiet;
    SetManagerMessagePort(&quiet);
    if (AccountsSetHashCost(1, 8192) != 0 || AddLocalGroup(nullptr, "NQTUsers", "Mail server user's group") != 0 ||
        AddDomainGroup(nullptr, kDomain) != 0) {
        return 1;
    }
    RegEnsureKey(nullptr, MAILBOX_SETTINGS_KEY);
    std::string path = ZovPath("import.txt");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < lines; ++i) {
            char line[128];
            std::snprintf(line, sizeof line, "b%05d\t**********\tBench %d\t%s\t\t0\t0\t%d\t1\t1\n", i, i, kDomain,
                          i % 3 ? 0 : 5000);
            out << line;
        }
    }
    QuietUi ui;
    NoSetup setup;
    ManagerSession s(ui, setup);
    s.doc.mailGroup = "NQTUsers";
    s.doc.AppendDomain(kDomain);
    TreeItem* root = s.tree.Append(nullptr, kDomainListsRoot, 0, 1);
    TreeItem* domain = s.tree.Append(root, kDomain, 5, 5);
    s.tree.Select(s.tree.Append(domain, kKindUser, 6, 7));
    ImportSummary summary;
    Clock::time_point start = Clock::now();
    ImportFile(s, path, &summary);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%d %d %.6f\n", summary.imported, s.doc.RowCount(), seconds);
    return 0;
}

struct Run {
    int imported = -1;
    int rows = -1;
    double seconds = 0;
    long peakKiB = 0;
};

Run RunImport(const std::string& dir, int lines)
{
    Run out;
    ChildResult r = RunSelfOnRoot(dir, {"--import", std::to_string(lines)});
    if (r.ok && std::sscanf(r.out.c_str(), "%d %d %lf", &out.imported, &out.rows, &out.seconds) == 3) {
        out.peakKiB = r.peakKiB;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--import") == 0) {
        return ImportOnce(std::atoi(argv[2]));
    }
    double perLine[2][2] = {};
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
        char tmpl[] = "/tmp/zov-importbench-XXXXXX";
        if (!mkdtemp(tmpl)) {
            ok = false;
            break;
        }
        Run r = RunImport(tmpl, kSizes[i]);
        std::error_code ec;
        std::filesystem::remove_all(tmpl, ec);
        if (r.imported != kSizes[i] || r.rows != kSizes[i]) {
            std::printf("an import of %d lines gave %d accounts and %d rows\n", kSizes[i], r.imported, r.rows);
            ok = false;
            break;
        }
        perLine[i][0] = r.seconds / kSizes[i];
        perLine[i][1] = static_cast<double>(r.peakKiB) / kSizes[i];
        std::printf("%6d lines: %8.2f s, %7.3f ms a line, peak RSS %ld KiB (%.2f KiB a line)\n", kSizes[i], r.seconds,
                    perLine[i][0] * 1e3, r.peakKiB, perLine[i][1]);
    }
    const char* names[] = {"time", "rss"};
    for (int f = 0; f < 2; ++f) {
        double ratio = ok && perLine[0][f] > 0 ? perLine[1][f] / perLine[0][f] : 0;
        std::printf("%s a line: 10,000 costs %.2f x 1,000 (target <= %.1f)\n", names[f], ratio, kTarget);
        std::printf("%s manager_import_%s\n", ok && ratio > 0 && ratio <= kTarget ? "PASS" : "FAIL", names[f]);
    }
    // What a line with a password adds: one hash at the default cost.
    std::string hash;
    Clock::time_point start = Clock::now();
    DWORD status = accstore::HashPassword("bench-password", kDefaultHashOpsLimit, kDefaultHashMemLimit, &hash);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("one Argon2id hash (opslimit %llu, memlimit %zu MiB): %.1f ms%s\n", kDefaultHashOpsLimit,
                kDefaultHashMemLimit >> 20, ms, status == 0 ? "" : " (failed)");
    return 0;
}
