// The local recipient check against the account store: the mail group
// (exact), domain groups (any case; an address without domain passes),
// accounts with more groups than one batch holds, local parts refused
// before any lookup, and a list that shares its name with an account.
#include "delivery/local/recipient.h"

#include "delivery/local/lists.h"
#include "delivery/local/tests/localtest.h"

class RecipientTest : public LocalTest {
protected:
    void SetUp() override
    {
        LocalTest::SetUp();
        AddUser("free");
        AddMember("NQTUsers", "free");
        AddUser("bound");
        AddMember("NQTUsers", "bound");
        AddMember("A.Example", "bound");
        AddUser("nomail");
        AddMember("Staff", "nomail");
        AddUser("many");
        for (int i = 0; i < 40; ++i) {
            std::string group = "g" + std::to_string(i);
            AddMember(group.c_str(), "many");
        }
        AddMember("b.example", "many");
        AddMember("NQTUsers", "many");
        config_.domainNamesAreLocal = {"a.example", "b.example"};
    }

    int Check(const std::string& recipient, std::string* text, int* isList = nullptr)
    {
        int list = 0;
        int noReport = 0;
        int r = CheckLocalRecipient("s@x.example", recipient, text, &list, &noReport, config_);
        if (isList) {
            *isList = list;
        }
        return r;
    }

    LocalConfig config_;
};

TEST_F(RecipientTest, GroupRules)
{
    struct Case {
        const char* recipient;
        int expected;
    };
    const Case cases[] = {
        {"free@a.example", 1},  {"FREE@b.example", 1}, {"free", 1},
        {"bound@a.example", 1}, {"bound@A.EXAMPLE", 1}, {"bound", 1},
        {"bound@b.example", 0}, {"nomail@a.example", 0},
        {"nobody@a.example", 0}, {"many@b.example", 1}, {"many@a.example", 0},
    };
    for (const Case& c : cases) {
        std::string text = "stale";
        EXPECT_EQ(Check(c.recipient, &text), c.expected) << c.recipient;
        if (c.expected) {
            EXPECT_EQ(text, "") << c.recipient;
        } else {
            EXPECT_EQ(text, " Your message has encountered delivery problems to local user.\n"
                            "> (Originally addressed to " + std::string(c.recipient) + ")\n")
                << c.recipient;
        }
    }
}

TEST_F(RecipientTest, MailGroupComparesWithCase)
{
    config_.mailGroup = "nqtusers"; // the store spells it NQTUsers
    std::string text;
    EXPECT_EQ(Check("free@a.example", &text), 0);
    config_.mailGroup = "NQTUsers";
    EXPECT_EQ(Check("free@a.example", &text), 1);
}

TEST_F(RecipientTest, UnsafeLocalPartsAreRefusedBeforeLookup)
{
    // A list whose name is such a local part would otherwise admit it.
    MakeKey(std::string(kListsKey) + "\\..");
    SetNumber(std::string(kListsKey) + "\\..", "WhoCanSend", 2);
    const char* bad[] = {"../../x@a.example", "a/b@a.example", "a\\b@a.example", ".@a.example", "..@a.example",
                         "a\rb@a.example",    "@a.example"};
    for (const char* recipient : bad) {
        std::string text;
        int isList = 0;
        EXPECT_EQ(Check(recipient, &text, &isList), 0) << recipient;
        EXPECT_EQ(isList, 0) << recipient;
        EXPECT_NE(text.find("delivery problems to local user"), std::string::npos) << recipient;
    }
}

TEST_F(RecipientTest, AccountNamedLikeAListGetsTheListTest)
{
    const std::string key = std::string(kListsKey) + "\\free";
    MakeKey(key + "\\Members\\member@x.example");
    std::string text;
    int isList = 0;
    EXPECT_EQ(Check("free@a.example", &text, &isList), 0);
    EXPECT_EQ(isList, 1);
    EXPECT_NE(text.find("is not a member or moderator of the 'free' list"), std::string::npos) << text;

    int noReport = 0;
    EXPECT_EQ(CheckLocalRecipient("member@x.example", "free@a.example", &text, &isList, &noReport, config_), 1);
    EXPECT_EQ(isList, 1);
    // Its request address is admitted whatever the sender, and is no list recipient.
    EXPECT_EQ(Check("free-request@a.example", &text, &isList), 1);
    EXPECT_EQ(isList, 0);
}
