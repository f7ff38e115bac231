// Local groups of the store: codes, members, paging of the member list and
// the groups of one user.
#include "platform/accounts/tests/store_fixture.h"

namespace {

using AccountGroupsTest = StoreTest;

// The braced rows are evaluated in order while the array is built, so each call acts on the state
// the rows above it left: ann is added, refused as a duplicate, removed, refused as missing, then
// added again. Moving a row changes what the later ones should return.
TEST_F(AccountGroupsTest, GroupAndMemberCodes)
{
    ASSERT_EQ(AddGroup("NQTUsers", "Mail server user's group"), 0u);
    ASSERT_EQ(AddUser("ann", "pw"), 0u);
    struct Case {
        const char* what;
        NET_API_STATUS got;
        NET_API_STATUS expected;
    } cases[] = {
        {"group exists", AddGroup("nqtusers"), ERROR_ALIAS_EXISTS},
        {"add member", AddMember("nqtusers", "ANN"), 0},
        {"already a member", AddMember("NQTUsers", "ann"), ERROR_MEMBER_IN_ALIAS},
        {"unknown member", AddMember("NQTUsers", "nobody"), ERROR_NO_SUCH_MEMBER},
        {"group as member", AddMember("NQTUsers", "NQTUsers"), ERROR_INVALID_MEMBER},
        {"unknown group", AddMember("nosuch", "ann"), NERR_GroupNotFound},
        {"unknown domain prefix", AddMember("NQTUsers", "NODOMAIN\\ann"), ERROR_NO_SUCH_MEMBER},
        {"delete member", DelMember("NQTUsers", "Ann"), 0},
        {"not a member", DelMember("NQTUsers", "ann"), ERROR_MEMBER_NOT_IN_ALIAS},
        {"own machine prefix", AddMember("NQTUsers", (std::string(AccountsComputerName()) + "\\ann").c_str()), 0},
        {"delete unknown group", NetLocalGroupDel(nullptr, "nosuch"), NERR_GroupNotFound},
    };
    // By now all the calls have run; the loop only compares the codes, so one mismatch does not
    // hide the others.
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }

    LPBYTE buf = nullptr;
    ASSERT_EQ(NetLocalGroupGetInfo(nullptr, "nqtusers", 1, &buf), 0u);
    auto* gi = reinterpret_cast<LOCALGROUP_INFO_1*>(buf);
    // Asked for in lower case, the group comes back in the spelling it was created with.
    EXPECT_STREQ(gi->lgrpi1_name, "NQTUsers");
    EXPECT_STREQ(gi->lgrpi1_comment, "Mail server user's group");
    NetApiBufferFree(buf);
}

TEST_F(AccountGroupsTest, AddMembersIsAllOrNothing)
{
    ASSERT_EQ(AddGroup("g"), 0u);
    ASSERT_EQ(AddUser("ann", ""), 0u);
    ASSERT_EQ(AddUser("bob", ""), 0u);
    // The valid name comes first on purpose of the check: ann could already have been inserted
    // when nobody fails, so the empty list below shows that her row was undone.
    LOCALGROUP_MEMBERS_INFO_3 two[] = {{const_cast<char*>("ann")}, {const_cast<char*>("nobody")}};
    EXPECT_EQ(NetLocalGroupAddMembers(nullptr, "g", 3, reinterpret_cast<BYTE*>(two), 2), ERROR_NO_SUCH_MEMBER);
    EXPECT_TRUE(Members("g").empty());
    LOCALGROUP_MEMBERS_INFO_3 both[] = {{const_cast<char*>("bob")}, {const_cast<char*>("ann")}};
    EXPECT_EQ(NetLocalGroupAddMembers(nullptr, "g", 3, reinterpret_cast<BYTE*>(both), 2), 0u);
    // The list follows the order of joining, bob before ann, although ann's account is the older
    // one.
    EXPECT_EQ(Members("g"), (std::vector<std::string>{"bob", "ann"}));
}

TEST_F(AccountGroupsTest, RenameCommentDeleteAndEnum)
{
    ASSERT_EQ(AddGroup("b.example"), 0u);
    ASSERT_EQ(AddGroup("A.example"), 0u);
    ASSERT_EQ(AddGroup("other"), 0u);
    ASSERT_EQ(AddUser("ann", ""), 0u);
    ASSERT_EQ(AddMember("b.example", "ann"), 0u);

    // Differs from the existing group "other" only in case, which is enough for a clash.
    LOCALGROUP_INFO_0 taken{const_cast<char*>("OTHER")};
    EXPECT_EQ(NetLocalGroupSetInfo(nullptr, "b.example", 0, reinterpret_cast<BYTE*>(&taken), nullptr), ERROR_ALIAS_EXISTS);
    LOCALGROUP_INFO_0 rename{const_cast<char*>("C.example")};
    EXPECT_EQ(NetLocalGroupSetInfo(nullptr, "B.EXAMPLE", 0, reinterpret_cast<BYTE*>(&rename), nullptr), 0u);
    EXPECT_EQ(Members("c.example"), (std::vector<std::string>{"ann"})); // members stay
    // The null name leaves the group's name alone while the comment changes; the enumeration below
    // still finds "C.example".
    LOCALGROUP_INFO_1 comment{nullptr, const_cast<char*>("c.example")};
    EXPECT_EQ(NetLocalGroupSetInfo(nullptr, "C.example", 1, reinterpret_cast<BYTE*>(&comment), nullptr), 0u);

    LPBYTE buf = nullptr;
    DWORD read = 0, total = 0;
    ASSERT_EQ(NetLocalGroupEnum(nullptr, 1, &buf, 65536, &read, &total, nullptr), 0u);
    ASSERT_EQ(read, 3u);
    auto* g = reinterpret_cast<LOCALGROUP_INFO_1*>(buf);
    // Sorted by name, not by creation: the group now called C.example was created first but comes
    // second.
    EXPECT_STREQ(g[0].lgrpi1_name, "A.example");
    EXPECT_STREQ(g[1].lgrpi1_name, "C.example");
    EXPECT_STREQ(g[1].lgrpi1_comment, "c.example");
    EXPECT_STREQ(g[2].lgrpi1_name, "other");
    NetApiBufferFree(buf);

    // Deleting a group or a user removes the memberships.
    EXPECT_EQ(NetLocalGroupDel(nullptr, "c.example"), 0u);
    // A new group under the old name must start empty, so nothing of the deleted group's
    // membership may carry over.
    ASSERT_EQ(AddGroup("C.example"), 0u);
    EXPECT_TRUE(Members("C.example").empty());
    ASSERT_EQ(AddMember("C.example", "ann"), 0u);
    // The other direction: the group stays and the deleted user drops out of it.
    ASSERT_EQ(NetUserDel(nullptr, "ann"), 0u);
    EXPECT_TRUE(Members("C.example").empty());
}

// The expected page sizes fit a fixed cost per entry whatever the length of the names: at 68
// bytes, 2048 / 68 gives 30 and 256 / 68 gives 3, both rounded down. A change of that cost changes
// the counts below.
TEST_F(AccountGroupsTest, MembersPageAtFixedCost)
{
    ASSERT_EQ(AddGroup("NQTUsers"), 0u);
    for (int i = 0; i < 40; ++i) {
        std::string n = "member" + std::to_string(i);
        ASSERT_EQ(AddUser(n.c_str(), ""), 0u);
        ASSERT_EQ(AddMember("NQTUsers", n.c_str()), 0u);
    }
    // 2048 bytes: 30 members, then the remaining 10.
    DWORD_PTR resume = 0;
    LPBYTE buf = nullptr;
    DWORD read = 0, total = 0;
    EXPECT_EQ(NetLocalGroupGetMembers(nullptr, "NQTUsers", 1, &buf, 2048, &read, &total, &resume), ERROR_MORE_DATA);
    EXPECT_EQ(read, 30u);
    EXPECT_EQ(total, 40u);
    // Nonzero while entries remain; the same variable is passed back in for the second page.
    EXPECT_NE(resume, 0u);
    auto* m = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_1*>(buf);
    EXPECT_STREQ(m[0].lgrmi1_name, "member0");
    EXPECT_STREQ(m[29].lgrmi1_name, "member29");
    EXPECT_EQ(m[0].lgrmi1_sidusage, SidTypeUser);
    // 8 bytes of header plus five 4-byte sub-authorities (21, store, domain, 0, rid) make 28, the
    // value of kSidSize.
    EXPECT_EQ(GetLengthSid(m[0].lgrmi1_sid), 28u);
    EXPECT_FALSE(EqualSid(m[0].lgrmi1_sid, m[1].lgrmi1_sid));
    NetApiBufferFree(buf);
    // A member handed out already leaves between the pages: the next page
    // still starts at the next member, none skipped.
    ASSERT_EQ(DelMember("NQTUsers", "member5"), 0u);
    EXPECT_EQ(NetLocalGroupGetMembers(nullptr, "NQTUsers", 1, &buf, 2048, &read, &total, &resume), 0u);
    EXPECT_EQ(read, 10u);
    // The total counts from the resume point, not the whole list: 39 members are left in the
    // group, but only 10 of them lie ahead.
    EXPECT_EQ(total, 10u);
    EXPECT_EQ(resume, 0u);
    // Tells a handle tied to a member from a plain position. With member5 gone, member30 has moved
    // from index 30 to 29, so resuming at index 30 would start at member31.
    EXPECT_STREQ(reinterpret_cast<LOCALGROUP_MEMBERS_INFO_1*>(buf)[0].lgrmi1_name, "member30");
    EXPECT_STREQ(reinterpret_cast<LOCALGROUP_MEMBERS_INFO_1*>(buf)[9].lgrmi1_name, "member39");
    NetApiBufferFree(buf);
    // Restores the 40 members the next checks count on. member5 now joins last, so member0 is
    // still first.
    ASSERT_EQ(AddMember("NQTUsers", "member5"), 0u);

    // 256 bytes without resume handle: 3 entries, the whole total, 234.
    EXPECT_EQ(NetLocalGroupGetMembers(nullptr, "NQTUsers", 1, &buf, 256, &read, &total, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(total, 40u);
    NetApiBufferFree(buf);

    // A length below one entry still makes progress; the whole list comes back.
    EXPECT_EQ(Members("NQTUsers", 10).size(), 40u);
    // The same 40 as with a length of 10, so the page length affects how the list is split, not
    // what it contains.
    EXPECT_EQ(Members("NQTUsers").size(), 40u);

    // Level 3 names the domain.
    ASSERT_EQ(NetLocalGroupGetMembers(nullptr, "NQTUsers", 3, &buf, MAX_PREFERRED_LENGTH, &read, &total, nullptr), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(buf)[0].lgrmi3_domainandname),
              std::string(AccountsComputerName()) + "\\member0");
    NetApiBufferFree(buf);
    EXPECT_EQ(NetLocalGroupGetMembers(nullptr, "nosuch", 1, &buf, 2048, &read, &total, nullptr), NERR_GroupNotFound);
}

TEST_F(AccountGroupsTest, UserLocalGroupsInCreationOrder)
{
    ASSERT_EQ(AddUser("ann", ""), 0u);
    ASSERT_EQ(AddUser("lonely", ""), 0u);
    std::vector<std::string> created;
    for (int i = 0; i < 20; ++i) {
        // Numbers run downwards, grp19 first and grp0 last, so creation order differs from name
        // order.
        std::string g = "grp" + std::to_string(19 - i) + ".example";
        created.push_back(g);
        ASSERT_EQ(AddGroup(g.c_str()), 0u);
    }
    // Joined in another order than created.
    for (int i = 19; i >= 0; --i) {
        // Joins start with the group created last. Sorting by name or by time of joining would
        // both put grp0.example first, while creation order puts grp19.example first, so the loop
        // below can tell them apart.
        ASSERT_EQ(AddMember(created[i].c_str(), "ann"), 0u);
    }
    LPBYTE buf = nullptr;
    DWORD read = 0, total = 0;
    ASSERT_EQ(NetUserGetLocalGroups(nullptr, "ANN", 0, LG_INCLUDE_INDIRECT, &buf, MAX_PREFERRED_LENGTH, &read, &total), 0u);
    ASSERT_EQ(read, 20u);
    auto* g = reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(buf);
    for (DWORD i = 0; i < read; ++i) {
        EXPECT_EQ(created[i], g[i].lgrui0_name);
    }
    NetApiBufferFree(buf);
    // 1024 bytes hold 15 groups: the rest is ERROR_MORE_DATA.
    EXPECT_EQ(NetUserGetLocalGroups(nullptr, "ann", 0, LG_INCLUDE_INDIRECT, &buf, 1024, &read, &total),
              ERROR_MORE_DATA);
    // This call takes no resume handle, so the remaining 5 groups can only be had by asking again
    // with a larger length; total tells how many there are.
    EXPECT_EQ(read, 15u);
    EXPECT_EQ(total, 20u);
    NetApiBufferFree(buf);

    // A user without groups is a success with zero counts, unlike the unknown user below, who gets
    // an error.
    EXPECT_EQ(NetUserGetLocalGroups(nullptr, "lonely", 0, LG_INCLUDE_INDIRECT, &buf, 1024, &read, &total), 0u);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(total, 0u);
    NetApiBufferFree(buf);
    EXPECT_EQ(NetUserGetLocalGroups(nullptr, "nobody", 0, 0, &buf, 1024, &read, &total), NERR_UserNotFound);
    // The user exists here, so the code comes from the level alone.
    EXPECT_EQ(NetUserGetLocalGroups(nullptr, "ann", 1, 0, &buf, 1024, &read, &total), ERROR_INVALID_LEVEL);
}

} // namespace
