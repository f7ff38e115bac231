// Domains of the store: controllers, routing of server arguments, and
// accounts kept apart per domain.
#include "platform/accounts/tests/store_fixture.h"

namespace {

using AccountDomainsTest = StoreTest;

// Checks how the store files accounts under domains and finds a domain through its controller. The
// first test adds, lists and deletes domains, using AnyDc to ask for a domain's controller; the
// second gives two domains an account of the same name and lets the stored spelling show which one
// answered. Both build on the fixture's fresh root, and the steps inside a test depend on what
// earlier ones stored.
std::string AnyDc(const char* domain, NET_API_STATUS* status)
{
    LPBYTE buf = nullptr;
    *status = NetGetAnyDCName(nullptr, domain, &buf);
    std::string out = buf ? reinterpret_cast<char*>(buf) : "";
    NetApiBufferFree(buf);
    return out;
}

TEST_F(AccountDomainsTest, AddListDeleteDomains)
{
    EXPECT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    EXPECT_EQ(AccountsAddDomain("corp.example.com", "\\\\dc2"), 0u);
    struct Case {
        const char* name;
        const char* dc;
        DWORD expected;
    } refused[] = {
        {"corp", "DC9", ERROR_ALREADY_EXISTS},   // domain known
        {"OTHER", "dc1", ERROR_ALREADY_EXISTS},  // controller serves CORP
        {"OTHER", AccountsComputerName(), ERROR_ALREADY_EXISTS},
        {".", "DC9", ERROR_INVALID_NAME},
        {"", "DC9", ERROR_INVALID_NAME},
        {"BAD/NAME", "DC9", ERROR_INVALID_NAME},
        {"OTHER", "", ERROR_INVALID_NAME},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(AccountsAddDomain(c.name, c.dc), c.expected) << c.name << " " << c.dc;
    }
    ACCOUNTS_DOMAIN_INFO* list = nullptr;
    DWORD count = 0;
    // A count of exactly two also proves that none of the refused calls above left a row behind.
    ASSERT_EQ(AccountsEnumDomains(&list, &count), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(list[0].name, "CORP");
    EXPECT_STREQ(list[0].dc, "DC1");
    EXPECT_STREQ(list[1].name, "corp.example.com");
    // The controller was added as "\\dc2" but is listed bare; the look-up below puts the
    // backslashes back.
    EXPECT_STREQ(list[1].dc, "dc2");
    NetApiBufferFree(list);

    NET_API_STATUS st = 0;
    EXPECT_EQ(AnyDc("corp", &st), "\\\\DC1");
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(AnyDc("CORP.EXAMPLE.COM", &st), "\\\\dc2");
    AnyDc("NOWHERE", &st);
    EXPECT_EQ(st, NERR_DCNotFound);
    AnyDc("", &st);
    EXPECT_EQ(st, NERR_DCNotFound);

    // Deleting a domain takes its accounts with it.
    ASSERT_EQ(AddUser("ann", "", "\\\\DC1"), 0u);
    EXPECT_EQ(AccountsDeleteDomain("Corp"), 0u);
    EXPECT_EQ(AccountsDeleteDomain("Corp"), NERR_DCNotFound);
    AnyDc("CORP", &st);
    EXPECT_EQ(st, NERR_DCNotFound);
    // The domain has to exist again before the next check. Without it "DC1" would be an unknown
    // server, and StoredName would return "" whether or not ann's row had survived.
    ASSERT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    EXPECT_EQ(StoredName("ann", "DC1"), "");
}

TEST_F(AccountDomainsTest, ServerArgumentsRouteToOneDomain)
{
    ASSERT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    // "Ann" here and "ann" on the local machine differ only in case, so the spelling that comes
    // back identifies the domain.
    ASSERT_EQ(AddUser("Ann", "", "\\\\dc1"), 0u);
    ASSERT_EQ(AddUser("ann", ""), 0u); // the local machine's own ann
    ASSERT_EQ(AddGroup("NQTUsers", "", "DC1"), 0u);
    EXPECT_EQ(AddMember("NQTUsers", "ann", "DC1"), 0u);

    // Kept in named strings because the table holds their c_str() pointers until the loop ends.
    const std::string local = AccountsComputerName();
    const std::string uncLocal = "\\\\" + local;
    struct Case {
        const char* server;
        NET_API_STATUS status;
        const char* stored;
    } cases[] = {
        {nullptr, 0, "ann"},
        {"", 0, "ann"},
        {local.c_str(), 0, "ann"},
        {uncLocal.c_str(), 0, "ann"},
        {"DC1", 0, "Ann"},
        {"\\\\dc1", 0, "Ann"},
        {"\\\\CORP", NERR_InvalidComputer, ""}, // a domain name is no server
        {"\\\\unknown", NERR_InvalidComputer, ""},
    };
    for (const Case& c : cases) {
        LPBYTE buf = nullptr;
        // "ANN" matches both accounts without regard to case and equals neither spelling, so the
        // name compared below can't be an echo of the argument.
        EXPECT_EQ(NetUserGetInfo(c.server, "ANN", 0, &buf), c.status) << (c.server ? c.server : "(null)");
        if (buf) {
            EXPECT_STREQ(reinterpret_cast<USER_INFO_0*>(buf)->usri0_name, c.stored);
        }
        NetApiBufferFree(buf);
    }
    // The group lives on the controller only.
    LPBYTE buf = nullptr;
    EXPECT_EQ(NetLocalGroupGetInfo(nullptr, "NQTUsers", 0, &buf), NERR_GroupNotFound);
    EXPECT_EQ(Members("NQTUsers", MAX_PREFERRED_LENGTH, "DC1"), (std::vector<std::string>{"Ann"}));
    // A local group may hold a domain account, named with its domain.
    ASSERT_EQ(AddGroup("locals"), 0u);
    EXPECT_EQ(AddMember("locals", "corp\\ANN"), 0u);
    // The count outputs are required: null pointers for them are refused before the real call
    // below.
    ASSERT_EQ(NetLocalGroupGetMembers(nullptr, "locals", 3, &buf, MAX_PREFERRED_LENGTH, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    DWORD read = 0, total = 0;
    ASSERT_EQ(NetLocalGroupGetMembers(nullptr, "locals", 3, &buf, MAX_PREFERRED_LENGTH, &read, &total, nullptr), 0u);
    ASSERT_EQ(read, 1u);
    // The member was added as "corp\ANN" and comes back in the stored spelling of both parts.
    EXPECT_STREQ(reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(buf)[0].lgrmi3_domainandname, "CORP\\Ann");
    NetApiBufferFree(buf);
}

} // namespace
