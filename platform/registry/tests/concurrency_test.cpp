// Eight processes change and read the registry at once, through the calls
// and through zovreg, while the hive's integrity is checked from outside.
#include "platform/registry/tests/regtestroot.h"
#include "platform/registry/tests/tool.h"

#include <cstdio>

namespace {
// Forks eight workers that write under keys of their own while listing and reading the keys of the
// others. Meanwhile the parent runs the sqlite3 program against the software hive until the last
// worker has been reaped. A worker's result becomes the exit status of its process. The parent
// then opens each worker's key and compares its values and its one remaining subkey with what the
// last round must have left.
constexpr int kProcesses = 8;
constexpr DWORD kRounds = 120;

std::string ProcKey(int i) { return "SOFTWARE\\Conc\\P" + std::to_string(i); }

// Needs `self` and `round` in scope and returns from the enclosing function, so it fits only
// inside the worker's loop. Handles still open at that point end with the process.
#define CHECK(cond, what)                                                                 \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "worker %d round %u: %s\n", self, round, what);          \
            return 1;                                                                     \
        }                                                                                 \
    } while (0)

// One worker: its own values and subkeys, everybody's reads.
int Worker(int self, const std::string& scratch)
{
    std::string own = ProcKey(self);
    for (DWORD round = 0; round < kRounds; ++round) {
        HKEY key = nullptr;
        CHECK(RegCreateKeyEx(HKEY_LOCAL_MACHINE, own.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr) == ERROR_SUCCESS,
              "create own key");
        CHECK(RegSetValueEx(key, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&round), 4) == ERROR_SUCCESS, "set n");
        std::string tmp = "Tmp" + std::to_string(round);
        HKEY sub = nullptr;
        CHECK(RegCreateKeyEx(key, tmp.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) ==
                  ERROR_SUCCESS,
              "create tmp");
        RegCloseKey(sub);
        // The new subkey exists before the old one goes, so the key holds one or two of them at a
        // time. After round 119 only Tmp119 is left, which the parent checks.
        if (round > 0) {
            std::string old = "Tmp" + std::to_string(round - 1);
            CHECK(RegDeleteKey(key, old.c_str()) == ERROR_SUCCESS, "delete tmp");
        }
        if (round % 10 == 0) {
            RegBatch batch(own.c_str());
            CHECK(RegSetValueEx(key, "b1", 0, REG_DWORD, reinterpret_cast<BYTE*>(&round), 4) == ERROR_SUCCESS, "b1");
            CHECK(RegSetValueEx(key, "b2", 0, REG_DWORD, reinterpret_cast<BYTE*>(&round), 4) == ERROR_SUCCESS, "b2");
            // Without Commit the batch would be rolled back at the end of this scope and b1 and b2
            // would keep their earlier values.
            CHECK(batch.Commit() == ERROR_SUCCESS, "commit");
        }
        RegCloseKey(key);

        HKEY all = nullptr;
        CHECK(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Conc", 0, KEY_READ, &all) == ERROR_SUCCESS, "open all");
        char name[64];
        for (DWORD i = 0;; ++i) {
            LONG rc = RegEnumKey(all, i, name, sizeof(name));
            if (rc == ERROR_NO_MORE_ITEMS) {
                break;
            }
            CHECK(rc == ERROR_SUCCESS, "enumerate");
            HKEY other = nullptr;
            rc = RegOpenKeyEx(all, name, 0, KEY_READ, &other);
            CHECK(rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND, "open other");
            if (rc == ERROR_SUCCESS) {
                DWORD value = 0, size = 4;
                rc = RegQueryValueEx(other, "n", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
                // A worker creates its key and sets n in two separate calls, so a reader can come
                // between them and find the key without the value.
                CHECK(rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND, "query other");
                // These subkeys come and go while their owner works, so any result but success
                // simply ends the walk.
                for (DWORD k = 0; RegEnumKey(other, k, name, sizeof(name)) == ERROR_SUCCESS; ++k) {
                }
                RegCloseKey(other);
            }
        }
        RegCloseKey(all);

        // Runs in rounds 0, 20, 40, 60, 80, 100 and, through the second condition, 119. Without
        // that last run z would stay at 100 and fail the parent's comparison.
        if (round % 20 == 0 || round == kRounds - 1) {
            RunResult r = RunProgram({Zovreg(), "set", own, "z", "dword", std::to_string(round)}, scratch);
            CHECK(r.exit == 0, "zovreg set");
            r = RunProgram({Zovreg(), "get", ProcKey((self + 1) % kProcesses)}, scratch);
            // The neighbour, which for worker 7 is (7 + 1) % 8 = 0, may not have created its key
            // yet, so status 1 is accepted too.
            CHECK(r.exit == 0 || r.exit == 1, "zovreg get");
            r = RunProgram({Zovreg(), "keys", "SOFTWARE\\Conc"}, scratch);
            CHECK(r.exit == 0, "zovreg keys");
        }
    }
    return 0;
}
} // namespace

TEST_F(RegistryTest, EightProcessesAtOnce)
{
    Make("SOFTWARE\\Conc");
    std::vector<pid_t> workers;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            // The child has to end here; returning would let it run the rest of the test as a
            // second parent.
            _exit(Worker(i, root_ + "/out" + std::to_string(i)));
        }
        ASSERT_GT(pid, 0);
        workers.push_back(pid);
    }
    // Sample the hive's integrity while they work.
    int samples = 0;
    size_t running = workers.size();
    // -1 marks a worker that has not been reaped, a value no exit status can have.
    std::vector<int> statuses(workers.size(), -1);
    while (running > 0) {
        // The timeout makes sqlite3 wait up to 30 seconds for a lock held by a worker instead of
        // failing at once as busy.
        RunResult check = RunProgram({"/usr/bin/sqlite3", "-cmd", ".timeout 30000", HivePath("software.db"), "PRAGMA integrity_check"},
                                     root_ + "/integrity");
        EXPECT_EQ(check.exit, 0);
        EXPECT_EQ(check.out, "ok\n");
        ++samples;
        for (size_t i = 0; i < workers.size(); ++i) {
            if (statuses[i] == -1) {
                int status = 0;
                // WNOHANG returns 0 for a worker that still runs, so sampling goes on without
                // blocking.
                if (waitpid(workers[i], &status, WNOHANG) == workers[i]) {
                    statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                    --running;
                }
            }
        }
    }
    EXPECT_GE(samples, 1);
    for (int i = 0; i < kProcesses; ++i) {
        EXPECT_EQ(statuses[i], 0) << "worker " << i;
        HKEY key = nullptr;
        ASSERT_EQ(Open(ProcKey(i), &key, KEY_READ), ERROR_SUCCESS);
        for (const char* name : {"n", "z", "b1", "b2"}) {
            DWORD value = 0, size = 4;
            EXPECT_EQ(RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                      ERROR_SUCCESS);
            DWORD expect = kRounds - 1;
            if (name[0] == 'b') {
                // b1 and b2 change only in rounds divisible by 10, and integer division gives 119
                // / 10 * 10 = 110.
                expect = (kRounds - 1) / 10 * 10;
            }
            EXPECT_EQ(value, expect) << "worker " << i << " value " << name;
        }
        EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"Tmp" + std::to_string(kRounds - 1)}));
        RegCloseKey(key);
    }
}
