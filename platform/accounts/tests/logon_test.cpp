// The batch logon check, account name look-up and account rights, and the
// store used from many threads and processes at once.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/accounts/hashverify.h"
#include "platform/accounts/tests/store_fixture.h"
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"

namespace {

using AccountLogonTest = StoreTest;

// Reduces a logon attempt to one code, 0 for success or the last error, so that tables of cases
// can compare it. A token that was granted is closed here, and a refused attempt must leave the
// handle null.
DWORD Logon(const char* user, const char* password, const char* domain = nullptr)
{
    HANDLE token = nullptr;
    if (LogonUser(user, domain, password, LOGON32_LOGON_BATCH, LOGON32_PROVIDER_DEFAULT, &token)) {
        EXPECT_NE(token, nullptr);
        EXPECT_TRUE(CloseHandle(token));
        return 0;
    }
    EXPECT_EQ(token, nullptr);
    return GetLastError();
}

TEST_F(AccountLogonTest, BatchLogonCodes)
{
    ASSERT_EQ(AddUser("Direct", "pw-d"), 0u);
    ASSERT_EQ(AddUser("viagroup", "pw-g"), 0u);
    ASSERT_EQ(AddUser("noright", "pw-n"), 0u);
    // This account gets the batch right through the group below, so its refusals in the table come
    // from the empty password and not from a missing right.
    ASSERT_EQ(AddUser("empty", ""), 0u);
    ASSERT_EQ(AddGroup("NQTUsers"), 0u);
    ASSERT_EQ(AddMember("NQTUsers", "viagroup"), 0u);
    ASSERT_EQ(AddMember("NQTUsers", "empty"), 0u);
    // The two grants cover both ways to hold the right: on the account itself, and on a group the
    // account belongs to.
    ASSERT_EQ(ChangeRight("direct", SE_BATCH_LOGON_NAME, true), STATUS_SUCCESS);
    ASSERT_EQ(ChangeRight("NQTUsers", SE_BATCH_LOGON_NAME, true), STATUS_SUCCESS);
    // A right other than the batch one does not count.
    ASSERT_EQ(ChangeRight("noright", SE_NETWORK_LOGON_NAME, true), STATUS_SUCCESS);

    // A null domain, "", "." and the computer name must all reach the local accounts. The two rows
    // for "noright" fix the order of the checks: a wrong password gives the general failure, and
    // the missing right is reported only once the password is correct.
    struct Case {
        const char* user;
        const char* password;
        const char* domain;
        DWORD expected;
    } cases[] = {
        {"direct", "pw-d", nullptr, 0},
        {"DIRECT", "pw-d", ".", 0},
        {"direct", "pw-d", AccountsComputerName(), 0},
        {"viagroup", "pw-g", "", 0},
        {"direct", "PW-D", nullptr, ERROR_LOGON_FAILURE},
        {"direct", "", nullptr, ERROR_LOGON_FAILURE},
        {"direct", nullptr, nullptr, ERROR_LOGON_FAILURE},
        {"nobody", "pw-d", nullptr, ERROR_LOGON_FAILURE},
        {"bad/name", "pw-d", nullptr, ERROR_LOGON_FAILURE},
        {"direct", "pw-d", "NODOMAIN", ERROR_LOGON_FAILURE},
        {"noright", "pw-n", nullptr, ERROR_LOGON_TYPE_NOT_GRANTED},
        {"noright", "wrong", nullptr, ERROR_LOGON_FAILURE},
        {"empty", "", nullptr, ERROR_LOGON_FAILURE},
        {"empty", "x", nullptr, ERROR_LOGON_FAILURE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Logon(c.user, c.password, c.domain), c.expected) << c.user << "/" << (c.password ? c.password : "null");
    }

    HANDLE token = nullptr;
    // A logon type other than batch is refused, although the next call succeeds with the same
    // password.
    EXPECT_FALSE(LogonUser("direct", nullptr, "pw-d", 2, LOGON32_PROVIDER_DEFAULT, &token));
    ASSERT_TRUE(LogonUser("DIRECT", nullptr, "pw-d", LOGON32_LOGON_BATCH, LOGON32_PROVIDER_DEFAULT, &token));
    // The token carries the name as it was stored, not as the caller typed it.
    EXPECT_STREQ(LogonTokenUserName(token), "Direct");
    EXPECT_TRUE(CloseHandle(token));

    // Revoking turns 0 into 1385; leaving the group does too.
    ASSERT_EQ(ChangeRight("Direct", SE_BATCH_LOGON_NAME, false), STATUS_SUCCESS);
    // "Direct" was not put in the group, so the right just revoked was the only one it had.
    EXPECT_EQ(Logon("direct", "pw-d"), ERROR_LOGON_TYPE_NOT_GRANTED);
    ASSERT_EQ(DelMember("NQTUsers", "viagroup"), 0u);
    EXPECT_EQ(Logon("viagroup", "pw-g"), ERROR_LOGON_TYPE_NOT_GRANTED);
    // A new password replaces the old one.
    USER_INFO_1003 pw{const_cast<char*>("fresh")};
    ASSERT_EQ(NetUserSetInfo(nullptr, "viagroup", 1003, reinterpret_cast<BYTE*>(&pw), nullptr), 0u);
    // Membership is restored so that the next refusal can only come from the old password, and the
    // logon after it can succeed.
    ASSERT_EQ(AddMember("NQTUsers", "viagroup"), 0u);
    EXPECT_EQ(Logon("viagroup", "pw-g"), ERROR_LOGON_FAILURE);
    EXPECT_EQ(Logon("viagroup", "fresh"), 0u);
}

// The Argon2id work of one logon on this thread: the number of
// verifications it ran and the parameters of the last.
accstore::VerifyWork LogonWork(const char* user, const char* password, const char* domain = nullptr)
{
    // The counter runs on for the life of the thread, so the difference of two readings gives the
    // work of this logon. The other members are not differences: they describe the last
    // verification, so check that count is not 0 before relying on them.
    accstore::VerifyWork before = accstore::ThreadVerifyWork();
    Logon(user, password, domain);
    accstore::VerifyWork after = accstore::ThreadVerifyWork();
    after.count -= before.count;
    return after;
}

// Every refusal costs what a wrong password for a known name costs, so the
// time of a refusal tells nothing: each runs one verification with the
// store's parameters. Counted, not timed, so the machine's load cannot
// change the outcome.
TEST_F(AccountLogonTest, RefusalsCostAsMuchAsAWrongPassword)
{
    // The cost is set before the accounts are added, so that their hashes are made with the same
    // two constants the checks below use.
    ASSERT_EQ(AccountsSetHashCost(kDefaultHashOpsLimit, kDefaultHashMemLimit), 0u);
    ASSERT_EQ(AddUser("known", "right-pw"), 0u);
    ASSERT_EQ(AddUser("nopass", ""), 0u);
    // Both accounts hold the batch right, which leaves the name, domain or password as the cause
    // of each refusal.
    ASSERT_EQ(ChangeRight("known", SE_BATCH_LOGON_NAME, true), STATUS_SUCCESS);
    ASSERT_EQ(ChangeRight("nopass", SE_BATCH_LOGON_NAME, true), STATUS_SUCCESS);

    struct Case {
        const char* name;
        const char* user;
        const char* password;
        const char* domain;
    } cases[] = {
        {"unknown name", "stranger", "wrong-pw", nullptr},
        {"invalid name", "bad/name", "wrong-pw", nullptr},
        {"unknown domain", "known", "wrong-pw", "NODOMAIN"},
        {"account without password", "nopass", "wrong-pw", nullptr},
        {"empty password", "known", "", nullptr},
    };
    // The wrong password for a known name is the yardstick for every case below. Its own values
    // are checked first, since comparing with an attempt that ran no verification would prove
    // little.
    accstore::VerifyWork wrong = LogonWork("known", "wrong-pw");
    ASSERT_EQ(wrong.count, 1u);
    // The limit is given in bytes and the work is reported in KiB, hence the division by 1024.
    EXPECT_EQ(wrong.memoryKiB, kDefaultHashMemLimit / 1024);
    for (const Case& c : cases) {
        // Each case logs on twice: here for the error code, then through LogonWork, which drops
        // the code and returns the cost.
        EXPECT_EQ(Logon(c.user, c.password, c.domain), ERROR_LOGON_FAILURE) << c.name;
        accstore::VerifyWork w = LogonWork(c.user, c.password, c.domain);
        EXPECT_EQ(w.count, 1u) << c.name;
        EXPECT_EQ(w.memoryKiB, wrong.memoryKiB) << c.name;
        EXPECT_EQ(w.passes, wrong.passes) << c.name;
        EXPECT_EQ(w.lanes, wrong.lanes) << c.name;
    }
    // A change of the store's cost reaches the refusals too.
    ASSERT_EQ(AccountsSetHashCost(kDefaultHashOpsLimit + 1, kDefaultHashMemLimit), 0u);
    // "known" keeps the hash it was stored with, so an account added after the change is needed as
    // the new yardstick.
    ASSERT_EQ(AddUser("later", "right-pw"), 0u);
    accstore::VerifyWork costlier = LogonWork("later", "wrong-pw");
    accstore::VerifyWork unknown = LogonWork("stranger", "wrong-pw");
    EXPECT_EQ(unknown.passes, costlier.passes);
    // Without this check the test would also pass if neither attempt had picked up the new cost.
    EXPECT_NE(unknown.passes, wrong.passes);
}

TEST_F(AccountLogonTest, DomainAccountsLogOnThroughTheirDomain)
{
    // The same name exists in the domain and locally with different passwords, and only the domain
    // account gets the right. A mix-up between the two therefore shows in the password, the right
    // or both.
    ASSERT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    ASSERT_EQ(AddUser("ann", "domain-pw", "DC1"), 0u);
    ASSERT_EQ(AddUser("ann", "local-pw"), 0u);
    // The server is written with leading backslashes here and without them in AddUser above; both
    // spellings must reach the accounts of DC1.
    ASSERT_EQ(ChangeRight("ann", SE_BATCH_LOGON_NAME, true, "\\\\DC1"), STATUS_SUCCESS);
    EXPECT_EQ(Logon("ann", "domain-pw", "corp"), 0u);
    // The local password fails against the domain account. The next line shows that it is correct
    // for the local one, which merely lacks the right.
    EXPECT_EQ(Logon("ann", "local-pw", "CORP"), ERROR_LOGON_FAILURE);
    EXPECT_EQ(Logon("ann", "local-pw", nullptr), ERROR_LOGON_TYPE_NOT_GRANTED);

    ACCOUNT_LOGON_INFO info;
    ASSERT_EQ(AccountsQueryLogon("CORP", "ANN", &info), 0u);
    EXPECT_STREQ(info.name, "ann");
    EXPECT_TRUE(info.batchLogonRight);
    EXPECT_EQ(std::string(info.homeDir), root_ + "/home/ann");
    // info is reused on purpose or not, but it still holds true from the domain query, so the
    // false below shows that the member was written again.
    ASSERT_EQ(AccountsQueryLogon(nullptr, "ann", &info), 0u);
    EXPECT_FALSE(info.batchLogonRight);
    EXPECT_EQ(AccountsQueryLogon(nullptr, "nobody", &info), NERR_UserNotFound);
}

TEST_F(AccountLogonTest, LookupAccountNameBuffersAndNames)
{
    ASSERT_EQ(AddUser("Ann", ""), 0u);
    ASSERT_EQ(AddGroup("NQTUsers"), 0u);
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use = SidTypeUnknown;
    // With null buffers and sizes of 0 the call fails but reports the sizes needed, which the
    // second call then uses exactly.
    EXPECT_FALSE(LookupAccountName(nullptr, "ann", nullptr, &sidSize, nullptr, &domainSize, &use));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(sidSize, 28u);
    // The size asked for counts the closing NUL; after success, further down, domainSize is the
    // length without it.
    EXPECT_EQ(domainSize, strlen(AccountsComputerName()) + 1);

    std::vector<unsigned char> sid(sidSize);
    std::vector<char> domain(domainSize);
    ASSERT_TRUE(LookupAccountName(nullptr, "ANN", sid.data(), &sidSize, domain.data(), &domainSize, &use));
    EXPECT_EQ(use, SidTypeUser);
    EXPECT_STREQ(domain.data(), AccountsComputerName());
    EXPECT_EQ(domainSize, strlen(AccountsComputerName()));

    unsigned char gsid[128];
    char gdom[64];
    DWORD gs = sizeof gsid, gd = sizeof gdom;
    ASSERT_TRUE(LookupAccountName(nullptr, "nqtusers", gsid, &gs, gdom, &gd, &use));
    // A local group is reported as an alias, not as a user, and its identifier must differ from
    // the user's.
    EXPECT_EQ(use, SidTypeAlias);
    EXPECT_FALSE(EqualSid(sid.data(), gsid));

    struct Case {
        const char* system;
        const char* name;
        DWORD expected;
    } failures[] = {
        {nullptr, "nobody", ERROR_NONE_MAPPED},
        {nullptr, "NQTUsers,Other", ERROR_NONE_MAPPED}, // two names in one text
        {nullptr, "NODOMAIN\\ann", ERROR_NONE_MAPPED},
        {"\\\\NOSUCHHOST", "ann", RPC_S_SERVER_UNAVAILABLE},
    };
    for (const Case& c : failures) {
        // Both sizes are input and output, so they are set anew for each case; otherwise a value
        // left by one call would become the buffer size of the next.
        gs = sizeof gsid;
        gd = sizeof gdom;
        EXPECT_FALSE(LookupAccountName(c.system, c.name, gsid, &gs, gdom, &gd, &use)) << c.name;
        EXPECT_EQ(GetLastError(), c.expected) << c.name;
    }
}

TEST_F(AccountLogonTest, RightsPolicyAccessAndListing)
{
    ASSERT_EQ(AddUser("ann", "pw"), 0u);
    unsigned char sid[128];
    char dom[64];
    DWORD ss = sizeof sid, ds = sizeof dom;
    SID_NAME_USE use;
    ASSERT_TRUE(LookupAccountName(nullptr, "ann", sid, &ss, dom, &ds, &use));

    LSA_OBJECT_ATTRIBUTES attrs{};
    LSA_HANDLE lookupOnly = nullptr;
    ASSERT_EQ(LsaOpenPolicy(nullptr, &attrs, POLICY_LOOKUP_NAMES, &lookupOnly), STATUS_SUCCESS);
    // The lengths count bytes of char text: 17 for the name, and 18 for the buffer with its NUL.
    // The other literals in this test follow the same pattern.
    LSA_UNICODE_STRING batch{17, 18, const_cast<char*>(SE_BATCH_LOGON_NAME)};
    // The handle was opened for looking up names only, so a change through it is refused even
    // though the right and the account are valid.
    EXPECT_EQ(LsaAddAccountRights(lookupOnly, sid, &batch, 1), STATUS_ACCESS_DENIED);
    LSA_UNICODE_STRING* list = nullptr;
    ULONG count = 0;
    // An account without rights yields "not found" rather than success with an empty list. The
    // access check is not what fails here: this handle may enumerate.
    EXPECT_EQ(LsaEnumerateAccountRights(lookupOnly, sid, &list, &count), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(LsaNtStatusToWinError(STATUS_OBJECT_NAME_NOT_FOUND), ERROR_FILE_NOT_FOUND);
    LsaClose(lookupOnly);

    LSA_HANDLE policy = nullptr;
    ASSERT_EQ(LsaOpenPolicy(nullptr, &attrs, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy), STATUS_SUCCESS);
    LSA_UNICODE_STRING unknown{7, 8, const_cast<char*>("SeMagic")};
    EXPECT_EQ(LsaAddAccountRights(policy, sid, &unknown, 1), STATUS_NO_SUCH_PRIVILEGE);
    EXPECT_EQ(LsaNtStatusToWinError(STATUS_NO_SUCH_PRIVILEGE), ERROR_NO_SUCH_PRIVILEGE);
    LSA_UNICODE_STRING lower{17, 18, const_cast<char*>("sebatchlogonright")};
    // Two rights go in with one call, the first in lower case, to show that names of rights match
    // without regard to case.
    LSA_UNICODE_STRING two[] = {lower, {19, 20, const_cast<char*>(SE_NETWORK_LOGON_NAME)}};
    EXPECT_EQ(LsaAddAccountRights(policy, sid, two, 2), STATUS_SUCCESS);
    EXPECT_EQ(LsaAddAccountRights(policy, sid, &batch, 1), STATUS_SUCCESS); // idempotent
    ASSERT_EQ(LsaEnumerateAccountRights(policy, sid, &list, &count), STATUS_SUCCESS);
    // The batch right was added twice, in two spellings, and must still be listed once.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::string(list[0].Buffer, list[0].Length), SE_BATCH_LOGON_NAME); // canonical spelling
    EXPECT_EQ(std::string(list[1].Buffer, list[1].Length), SE_NETWORK_LOGON_NAME);
    LsaFreeMemory(list);
    EXPECT_EQ(Logon("ann", "pw"), 0u);

    // TRUE removes every right the account has, so no list is passed and the count is 0.
    EXPECT_EQ(LsaRemoveAccountRights(policy, sid, TRUE, nullptr, 0), STATUS_SUCCESS);
    EXPECT_EQ(Logon("ann", "pw"), ERROR_LOGON_TYPE_NOT_GRANTED);
    // A deleted account's identifier names nobody, even after a new account.
    ASSERT_EQ(NetUserDel(nullptr, "ann"), 0u);
    ASSERT_EQ(AddUser("ann", "pw"), 0u);
    EXPECT_EQ(LsaAddAccountRights(policy, sid, &batch, 1), STATUS_NO_SUCH_USER);
    // Bytes that are no identifier of the store get the same answer as the identifier of a deleted
    // account.
    unsigned char junk[28] = {9};
    EXPECT_EQ(LsaAddAccountRights(policy, junk, &batch, 1), STATUS_NO_SUCH_USER);
    LsaClose(policy);

    LSA_UNICODE_STRING far{8, 9, const_cast<char*>("NOSUCHPC")};
    EXPECT_EQ(LsaOpenPolicy(&far, &attrs, POLICY_LOOKUP_NAMES, &policy), RPC_NT_SERVER_UNAVAILABLE);
    EXPECT_EQ(LsaNtStatusToWinError(RPC_NT_SERVER_UNAVAILABLE), RPC_S_SERVER_UNAVAILABLE);
}

// Threads and forked processes writing and reading at once: no call fails
// with a busy database, every write lands.
TEST_F(AccountLogonTest, ConcurrentThreadsAndProcesses)
{
    ASSERT_EQ(AddGroup("NQTUsers"), 0u);
    ASSERT_EQ(AddUser("shared", "pw"), 0u); // opens this thread's connection before the forks
    constexpr int kProcs = 4, kThreads = 4, kEach = 15;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // After the fork each child has its own copy of memory, so this counter serves the
            // threads of one process and the result reaches the parent through the exit status.
            std::atomic<int> failures{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kEach; ++i) {
                        // Process, thread and round are all part of the name, as in "p1t2n3", so
                        // no two writers compete for one name.
                        std::string n = "p" + std::to_string(p) + "t" + std::to_string(t) + "n" + std::to_string(i);
                        // The account is added, then joined to the group, then read back; the
                        // first step to fail ends the chain and counts as one failure.
                        if (AddUser(n.c_str(), "") != 0 || AddMember("NQTUsers", n.c_str()) != 0 ||
                            StoredName(n.c_str()) != n) {
                            ++failures;
                        }
                    }
                });
            }
            for (auto& th : threads) {
                th.join();
            }
            // _exit ends the child without running the exit handlers and static destructors it
            // inherited, and keeps it from going on with the parent's part of the test.
            _exit(failures == 0 ? 0 : 1);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // 4 processes x 4 threads x 15 rounds make 240 members; a lost write would lower the number.
    EXPECT_EQ(Members("NQTUsers", 2048).size(), static_cast<size_t>(kProcs * kThreads * kEach));
    EXPECT_EQ(StoredName("SHARED"), "shared"); // the parent's connection still works
}

} // namespace
