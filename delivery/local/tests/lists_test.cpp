// List lookups: the key name of a request address, list and request
// address matching, member keys with display names, and who may write to
// a list under each WhoCanSend.
#include "delivery/local/lists.h"

#include "delivery/local/tests/localtest.h"

// These tests build mailing lists as registry keys and check the lookups made on them: whether a
// name is a list, whether an address belongs to one, who its members are, and whether a sender may
// write to it. A list is a key under kListsKey, and its members are the names of keys below its
// Members subkey. List names come bare or with a domain, and the tables probe how the two differ.
// Each test sets up its lists once and then runs its cases against them.
class ListsTest : public LocalTest {
protected:
    static std::string Key(const std::string& list) { return std::string(kListsKey) + "\\" + list; }
    // Creating the Members subkey also creates the list key above it, so a list made this way
    // exists but has no members.
    void List(const std::string& name) { MakeKey(Key(name) + "\\Members"); }
    // The member is a key name, not a value, so it must not contain a backslash, which would start
    // a further level.
    void Member(const std::string& list, const std::string& member) { MakeKey(Key(list) + "\\Members\\" + member); }
};

TEST_F(ListsTest, IsMailingListForms)
{
    List("team");
    List("crew@a.example");
    struct Case {
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {"team", 1},
        {"TEAM", 1},
        {"team-request", 1},
        {"team-request@b.example", 0}, // names the key team@b.example
        {"crew-request@a.example", 1},
        {"crew@a.example", 1},
        {"crew", 0},
        {"team-requestor", 1}, // "-request" anywhere cuts the name
        {"team\\Members", 0},  // no walking into subkeys
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsMailingList(kListsKey, c.name), c.expected) << c.name;
    }
}

TEST_F(ListsTest, FindListAddressAndIsListRecipient)
{
    List("team");
    List("crew@a.example");
    struct Case {
        const char* address;
        int found;
        int request;
        int recipient;
        const char* rewritten;
    };
    const Case cases[] = {
        {"team", 1, 0, 1, "team"},
        {"Team@b.example", 0, 0, 1, "Team@b.example"}, // a bare list takes its name in every domain
        {"team-request", 1, 1, 1, "team"},
        {"team-request@b.example", 0, 0, 1, "team"},
        {"crew@a.example", 1, 0, 1, "crew@a.example"},
        {"crew@b.example", 0, 0, 0, "crew@b.example"},
        {"CREW-REQUEST@A.EXAMPLE", 1, 1, 1, "crew@a.example"},
        {"crew", 0, 0, 0, "crew"},
        {"teamx", 0, 0, 0, "teamx"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a request flag from the case before cannot carry over.
        int request = 0;
        EXPECT_EQ(FindListAddress(kListsKey, c.address, &request), c.found) << c.address;
        EXPECT_EQ(request, c.request) << c.address;
        // IsListRecipient rewrites its argument, so it works on a copy. The text is compared for
        // addresses that do not match as well, which must stay untouched.
        std::string address = c.address;
        EXPECT_EQ(IsListRecipient(kListsKey, &address), c.recipient) << c.address;
        EXPECT_EQ(address, c.rewritten) << c.address;
    }
}

TEST_F(ListsTest, BareAndDomainListOfOneNameTakeFirstInKeyOrder)
{
    // The domain list is created first, so the result below cannot come from creation order.
    List("news@a.example");
    List("news");
    std::string address = "news@a.example";
    ASSERT_EQ(IsListRecipient(kListsKey, &address), 1);
    // "NEWS" folds before "NEWS@A.EXAMPLE": the bare key is met first, and
    // the address stays as it is.
    EXPECT_EQ(address, "news@a.example");
    address = "news-request@a.example";
    ASSERT_EQ(IsListRecipient(kListsKey, &address), 1);
    EXPECT_EQ(address, "news");
}

TEST_F(ListsTest, MembersMatchWholeAddressInsideBrackets)
{
    List("team");
    Member("team", "Ann Example <ann@x.example>");
    Member("team", "bob@x.example");
    List("crew@a.example");
    Member("crew@a.example", "cy@x.example");
    struct Case {
        const char* address;
        const char* list;
        int expected;
    };
    const Case cases[] = {
        {"ann@x.example", "team", 1},
        {"ANN@X.EXAMPLE", "team", 1},
        {"ann@x.example.org", "team", 0},
        {"ann@x", "team", 0},
        {"Ann Example <ann@x.example>", "team", 0},
        {"bob@x.example", "team", 1},
        {"", "team", 0},
        {"cy@x.example", "crew@a.example", 1},
        {"bob@x.example", "team@z.example", 1}, // no such domain key: the bare list
        {"bob@x.example", "nosuch", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsListMember(kListsKey, c.address, c.list), c.expected) << c.address << " in " << c.list;
    }
}

TEST_F(ListsTest, WhoMayWriteToAList)
{
    List("open");
    // The value 2 admits any sender, member or not.
    SetNumber(Key("open"), "WhoCanSend", 2);
    List("members"); // no WhoCanSend: members and the moderator
    Member("members", "Ann <ann@x.example>");
    SetText(Key("members"), "Moderator", "Mod@x.example");
    List("modonly@a.example");
    SetNumber(Key("modonly@a.example"), "WhoCanSend", 3);
    SetText(Key("modonly@a.example"), "Moderator", "mod@x.example");
    // NoReply comes back through noReport whether the sender is admitted or refused, but not for
    // the list's request address, which is not treated as a list.
    SetNumber(Key("modonly@a.example"), "NoReply", 1);
    List("odd");
    // The value 7 is none of the modes used above, and the table expects such a list to admit the
    // sender.
    SetNumber(Key("odd"), "WhoCanSend", 7);

    struct Case {
        const char* sender;
        const char* local;
        const char* domain;
        int result;
        int isList;
        int noReport;
        const char* textStart; // "" when admitted
    };
    // The result alone does not tell a refusal from an address that is no list: "nolist" gives 0
    // with isList 0, a refused sender gives 0 with isList 1 and a text. A request address gives 1
    // with isList 0, whoever sends.
    const Case cases[] = {
        {"anyone@y.example", "open", "a.example", 1, 1, 0, ""},
        {"ann@x.example", "members", "a.example", 1, 1, 0, ""},
        {"<ann@x.example>", "members", nullptr, 1, 1, 0, ""},
        {"mod@X.example", "members", "b.example", 1, 1, 0, ""},
        {"ann@x.example.org", "members", "a.example", 0, 1, 0,
         "'ann@x.example.org' is not a member or moderator of the 'members' list.\n"
         "Sorry, only list members and the moderator may send mail to this list.\n"
         "You can join the list by sending a reply to this message, with \n"
         "SUBSCRIBE members in the message body.\n"},
        {"", "members", "a.example", 0, 1, 0, "'' is not a member or moderator"},
        {"anyone@y.example", "members-request", "a.example", 1, 0, 0, ""},
        {"mod@x.example", "modonly", "a.example", 1, 1, 1, ""},
        {"ann@x.example", "modonly", "a.example", 0, 1, 1,
         "'ann@x.example' is not the moderator of the 'modonly@a.example' list.\n"
         "Sorry, only the moderator may send mail to this list.\n"
         "Your message has been forwarded to the moderator.\n"},
        {"ann@x.example", "modonly-request", "a.example", 1, 0, 0, ""},
        {"ann@x.example", "modonly", "b.example", 0, 0, 0, ""}, // not a list of b.example
        {"ann@x.example", "odd", nullptr, 1, 1, 0, ""},
        {"ann@x.example", "nolist", "a.example", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        int isList = 0;
        int noReport = 0;
        int result = ListTest(kListsKey, c.sender, c.local, c.domain, &text, &isList, &noReport);
        std::string what = std::string(c.sender) + " -> " + c.local;
        EXPECT_EQ(result, c.result) << what;
        EXPECT_EQ(isList, c.isList) << what;
        EXPECT_EQ(noReport, c.noReport) << what;
        // Only the start of the text is compared. An empty textStart fits any text, which is why
        // admitted cases get the separate check below that the text is empty.
        EXPECT_EQ(text.compare(0, std::strlen(c.textStart), c.textStart), 0) << what << ": " << text;
        if (c.result) {
            EXPECT_EQ(text, "") << what;
        }
    }
}
