// Subkey order, enumeration while deleting, refresh after changes made
// elsewhere, batches, and the process rules (fork, close-on-exec).
#include "platform/registry/tests/regtestroot.h"

#include "platform/registry/hive.h"

#include <fcntl.h>

#include <atomic>

#include <chrono>
#include <thread>

// Checks what a handle sees when keys change under it: the order of subkeys, deletion during
// enumeration, changes by other handles and processes, and batches before and after their end.
// Further cases use the hives from several threads, fork children while a writer thread is busy,
// and look at the descriptors the process holds. Children report through the exit code that
// InChild returns. In the sorting case '_' (0x5F) lies above 'Z' (0x5A) but below 'a' (0x61), so
// folding to upper case puts a_b after azb and _u last.
TEST_F(RegistryTest, SubkeysSortByNamesFoldedToUpperCase)
{
    // Lower-case folding would give ab[, abc, a_b, azb, _u, Zed.
    for (const char* name : {"Zed", "a_b", "_u", "azb", "abc", "ab["}) {
        Make(std::string("SOFTWARE\\Order\\") + name);
    }
    EXPECT_EQ(SubkeysOf("SOFTWARE\\Order"), (std::vector<std::string>{"abc", "ab[", "azb", "a_b", "Zed", "_u"}));
}

TEST_F(RegistryTest, EnumerationSeesItsOwnDeletionsAtOnce)
{
    // Even, so that skipping every other key leaves exactly n / 2 of them.
    const int n = 40;
    auto fill = [&] {
        for (int i = 0; i < n; ++i) {
            char name[16];
            // Two digits keep the sorted order equal to the numeric one: K02 comes before K10,
            // while K2 would come after it.
            std::snprintf(name, sizeof(name), "K%02d", i);
            Make(std::string("SOFTWARE\\Loop\\") + name);
        }
    };
    fill();
    HKEY key = nullptr;
    ASSERT_EQ(Open("SOFTWARE\\Loop", &key), ERROR_SUCCESS);
    // "Enumerate index 0, delete it, repeat" empties the key.
    char name[32];
    int deleted = 0;
    while (RegEnumKey(key, 0, name, sizeof(name)) == ERROR_SUCCESS) {
        ASSERT_EQ(RegDeleteKey(key, name), ERROR_SUCCESS) << name;
        // Stops after 40 deletions, so an enumeration that never runs dry fails the test instead
        // of looping forever.
        ASSERT_LE(++deleted, n);
    }
    EXPECT_EQ(deleted, n);
    EXPECT_EQ(RegEnumKey(key, 0, name, sizeof(name)), ERROR_NO_MORE_ITEMS);

    // "Enumerate i++ while deleting" skips every other key, as the
    // system's registry does.
    fill();
    // Deleting K00 moves K01 to index 0, while i goes on to 1, where K02 now stands. The even
    // names are deleted this way, and the loop ends at i = 20 with 20 keys left.
    for (DWORD i = 0; RegEnumKey(key, i, name, sizeof(name)) == ERROR_SUCCESS; ++i) {
        ASSERT_EQ(RegDeleteKey(key, name), ERROR_SUCCESS);
    }
    std::vector<std::string> left = Subkeys(key);
    ASSERT_EQ(left.size(), static_cast<size_t>(n / 2));
    for (int i = 0; i < n / 2; ++i) {
        char expect[16];
        // The survivors are the odd names: entry 0 is K01 and entry 19 is K39.
        std::snprintf(expect, sizeof(expect), "K%02d", 2 * i + 1);
        EXPECT_EQ(left[i], expect);
    }
    RegCloseKey(key);
}

TEST_F(RegistryTest, EnumerationFollowsChangesMadeElsewhere)
{
    Make("SOFTWARE\\Seen\\B");
    // This handle stays open for the whole case, so each later listing has to pick up changes made
    // after it was opened.
    HKEY key = nullptr;
    ASSERT_EQ(Open("SOFTWARE\\Seen", &key), ERROR_SUCCESS);
    EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"B"}));
    // Another handle of this process.
    Make("SOFTWARE\\Seen\\A");
    EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"A", "B"}));
    // Another process, with a connection of its own.
    ASSERT_EQ(InChild([] {
                  HKEY k = nullptr;
                  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Seen\\C", 0, nullptr, 0, KEY_ALL_ACCESS,
                                     nullptr, &k, nullptr) != ERROR_SUCCESS) {
                      return 1;
                  }
                  RegCloseKey(k);
                  // Status 2 tells a failed deletion from a failed creation, which gives 1.
                  return RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Seen\\B") == ERROR_SUCCESS ? 0 : 2;
              }),
              0);
    EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"A", "C"}));
    // Deleting through another handle while this one is mid-way.
    char name[32];
    ASSERT_EQ(RegEnumKey(key, 0, name, sizeof(name)), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Seen\\A"), ERROR_SUCCESS);
    // With A gone, index 0 must now give C, so names remembered from the call before the deletion
    // may not be used again.
    ASSERT_EQ(RegEnumKey(key, 0, name, sizeof(name)), ERROR_SUCCESS);
    EXPECT_STREQ(name, "C");
    RegCloseKey(key);
}

TEST_F(RegistryTest, BatchIsOneTransaction)
{
    // Made before the batch starts, so that a child can open the key while the batch is still
    // uncommitted.
    Make("SOFTWARE\\Batch");
    // Asks from a separate process, since this one sees its own uncommitted changes. Gives 1 if
    // the value is found, 0 if the query fails and 3 if the key cannot be opened, so a failed open
    // does not pass for a missing value.
    auto childSees = [](const char* name) {
        return InChild([name] {
            HKEY k = nullptr;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch", 0, KEY_READ, &k) != ERROR_SUCCESS) {
                return 3;
            }
            DWORD size = 0;
            // With no data buffer the query only asks for the size, which is enough to learn
            // whether the value exists.
            LONG rc = RegQueryValueEx(k, name, nullptr, nullptr, nullptr, &size);
            RegCloseKey(k);
            return rc == ERROR_SUCCESS ? 1 : 0;
        });
    };
    {
        RegBatch batch("SOFTWARE\\Batch");
        HKEY key = nullptr;
        ASSERT_EQ(Open("SOFTWARE\\Batch", &key), ERROR_SUCCESS);
        ASSERT_EQ(SetBytes(key, "first", REG_SZ, "1"), ERROR_SUCCESS);
        ASSERT_EQ(SetBytes(key, "second", REG_SZ, "2"), ERROR_SUCCESS);
        Make("SOFTWARE\\Batch\\Sub");
        // Inside the batch its own changes are visible, outside not yet.
        DWORD type;
        std::string bytes;
        EXPECT_EQ(GetBytes(key, "first", &type, &bytes), ERROR_SUCCESS);
        EXPECT_EQ(childSees("first"), 0);
        EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
        EXPECT_EQ(childSees("first"), 1);
        EXPECT_EQ(childSees("second"), 1);
        RegCloseKey(key);
    }
    {
        // Dropped without Commit: nothing stays, and the enumeration of a
        // handle that saw the change inside the batch follows the rollback.
        HKEY key = nullptr;
        ASSERT_EQ(Open("SOFTWARE\\Batch", &key), ERROR_SUCCESS);
        {
            // The inner scope ends the batch while the handle stays open, so the same handle can
            // be listed before and after the rollback.
            RegBatch batch("SOFTWARE\\Batch");
            ASSERT_EQ(SetBytes(key, "third", REG_SZ, "3"), ERROR_SUCCESS);
            ASSERT_EQ(RegDeleteKey(key, "Sub"), ERROR_SUCCESS);
            // The deletion shows inside the batch as an empty list; after the rollback the same
            // handle must list Sub again.
            EXPECT_EQ(Subkeys(key), std::vector<std::string>{});
        }
        EXPECT_EQ(childSees("third"), 0);
        EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"Sub"}));
        RegCloseKey(key);
    }
}

TEST_F(RegistryTest, ThreadsOfOneProcessShareTheHivesSafely)
{
    Make("SOFTWARE\\Threads");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        // `t` is copied because the loop changes it while the threads run. `failures` can be a
        // reference because the threads are joined before it goes out of scope.
        threads.emplace_back([t, &failures] {
            std::string path = "SOFTWARE\\Threads\\T" + std::to_string(t);
            for (DWORD i = 0; i < 100; ++i) {
                HKEY key = nullptr;
                if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                   nullptr) != ERROR_SUCCESS ||
                    RegSetValueEx(key, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4) != ERROR_SUCCESS) {
                    ++failures;
                }
                RegCloseKey(key);
                HKEY parent = nullptr;
                if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Threads", 0, KEY_READ, &parent) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                char name[32];
                for (DWORD k = 0;; ++k) {
                    LONG rc = RegEnumKey(parent, k, name, sizeof(name));
                    // The one result that ends the walk without counting as a failure. The other
                    // threads only add keys or rewrite values here, so no other result is
                    // expected.
                    if (rc == ERROR_NO_MORE_ITEMS) {
                        break;
                    }
                    if (rc != ERROR_SUCCESS) {
                        ++failures;
                        break;
                    }
                }
                RegCloseKey(parent);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(SubkeysOf("SOFTWARE\\Threads").size(), 8u);
}

TEST_F(RegistryTest, ForkedChildUsesAConnectionOfItsOwn)
{
    Make("SOFTWARE\\Fork");
    LONG error = 0;
    Hive* parentHive = AcquireHive(HiveKind::Software, &error);
    ASSERT_NE(parentHive, nullptr);
    // Kept to compare connections: a child must get a different pointer, and the parent must still
    // get this one at the end.
    sqlite3* parentDb = parentHive->db;
    // Another thread keeps writing, in batches, while children are forked:
    // a child must never find the inherited lock state taken.
    std::atomic<bool> stop{false};
    // Each turn opens and commits a batch, so a fork can fall at any point of a transaction. The
    // numbers written do not matter and are not checked.
    std::thread writer([&] {
        HKEY key = nullptr;
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Fork", 0, KEY_ALL_ACCESS, &key);
        for (DWORD i = 0; !stop; ++i) {
            RegBatch batch("SOFTWARE\\Fork");
            RegSetValueEx(key, "parent", 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4);
            RegSetValueEx(key, "again", 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4);
            batch.Commit();
        }
        RegCloseKey(key);
    });
    for (int round = 0; round < 10; ++round) {
        // The children run one after another, since InChild waits for each. Codes 1 to 3 name the
        // step that failed.
        int status = InChild([parentDb, round] {
            // SIGALRM ends such a child by signal, which InChild reports as 128.
            alarm(60);  // a child stuck on inherited locks fails instead of hanging
            LONG e = 0;
            Hive* hive = AcquireHive(HiveKind::Software, &e);
            // fork copies the address space, so an equal pointer would mean that the child still
            // uses the connection it inherited.
            if (!hive || hive->db == parentDb) {
                return 1;
            }
            HKEY key = nullptr;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Fork", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
                return 2;
            }
            DWORD v = static_cast<DWORD>(round);
            return RegSetValueEx(key, "child", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) == ERROR_SUCCESS ? 0
                                                                                                              : 3;
        });
        EXPECT_EQ(status, 0) << round;
    }
    // Has to come before join, because the writer leaves its loop only when it sees this flag.
    stop = true;
    writer.join();
    // The parent's connection is untouched by its children.
    EXPECT_EQ(AcquireHive(HiveKind::Software, &error)->db, parentDb);
    HKEY key = nullptr;
    ASSERT_EQ(Open("SOFTWARE\\Fork", &key, KEY_READ), ERROR_SUCCESS);
    DWORD value = 0, size = 4;
    EXPECT_EQ(RegQueryValueEx(key, "child", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    // Each child stores its round number, so the last of the ten rounds leaves 9.
    EXPECT_EQ(value, 9u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DescriptorsAreCloseOnExec)
{
    HKEY key = Create("SOFTWARE\\Fds");
    ASSERT_EQ(SetBytes(key, "v", REG_SZ, "1"), ERROR_SUCCESS);
    RegCloseKey(key);
    Make("SYSTEM\\Fds");
    // The three paths lie in different hives, so at least three files under the root are open when
    // the descriptors are listed.
    Make("SOFTWARE\\KAVRO\\NQT\\Lists\\Fds");
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        // rfind with position 0 matches only at the start of the target. Descriptors that point
        // outside the test's root, among them the one this iteration itself uses, are skipped.
        if (ec || target.rfind(root_, 0) != 0) {
            continue;
        }
        int fd = std::stoi(entry.path().filename().string());
        ++seen;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
    }
    // Without this the case would also pass if no hive file had been found open.
    EXPECT_GE(seen, 3);
}
