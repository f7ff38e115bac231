// The field checks of the account operations: the join data, the groups a
// join may take, reserved names, the forwarding address, the size limit
// and the control file text.
#include "cgi/accountops.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/editreg/registryroot.h"
#include "tests/support/temproot.h"

namespace {

// Checks the field rules of the account operations with tables of inputs and expected results. The
// first three tests work on plain text and forms. The later ones use a fixture with its own
// temporary root, because the group and reserved-name rules also depend on registry settings and
// directories. Those tests change a setting halfway through, so their last expectations depend on
// the steps before.
constexpr const char kSuiteKey[] = "SOFTWARE\\KAVRO\\NQT";

TEST(CgiFields, JoinData)
{
    const std::string barred = "It specifies a disabled character in the account.";
    const std::string noName = "Enter the mail account to want to register.";
    const std::string noPass = "Enter a password. (Within the en 14 character)";
    // The cases also fix the order of the checks: "a+b" without a password reports the character,
    // while an empty name is reported before an empty password. Inner blanks, dots and UTF-8 bytes
    // pass, but a name of nothing except dots and blanks does not.
    struct Case {
        std::string id;
        std::string pass;
        std::string error;
    } cases[] = {
        {"ann", "pw", ""},
        {"ann lee", "pw", ""},
        {"\xC3\xA9mile", "pw", ""},
        {"a.b", "pw", ""},
        {"a+b", "pw", barred},
        {"", "pw", noName},
        {"ann", "", noPass},
        {"", "", noName},
        {"a+b", "", barred},
        {"...", "pw", barred},
        {" . ", "pw", barred},
        {"a\tb", "pw", barred},
        {"a\x7f", "pw", barred},
    };
    // The character follows a valid letter and the password is filled in, so the refusal can come
    // only from that character.
    for (char c : std::string("@\"/\\[];:|=,+*?<>")) {
        CgiForm form;
        form.id = std::string("a") + c;
        form.newpass = "pw";
        EXPECT_EQ(CheckJoinData(form), 0) << c;
        EXPECT_EQ(form.error, barred) << c;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CgiForm form;
        form.id = c.id;
        form.newpass = c.pass;
        // An old message in the form shows that a passing check clears the error and does not
        // merely leave it alone.
        form.error = "stale";
        EXPECT_EQ(CheckJoinData(form), c.error.empty() ? 1 : 0);
        EXPECT_EQ(form.error, c.error);
    }
}

TEST(CgiFields, ForwardAddressAndSize)
{
    // An empty address is valid, and so is a bare local name such as "bob". The address ends up on
    // a ForwardTo= line of the control file, where a line break would start a new line or even a
    // new section like [autoprocess].
    struct Case {
        const char* forward;
        bool valid;
    } addresses[] = {
        {"", true},
        {"bob@example.test", true},
        {"bob", true},
        {"a.b-c_d+e@x.y", true},
        {"bob@", false},
        {"@x.test", false},
        {"a@b@c", false},
        {"a b@x", false},
        {"x@y\n[autoprocess]\nmodule evil", false},
        {"x@y\r", false},
        {"<x@y>", false},
        {"x@y,z@w", false},
        {"\"x\"@y", false},
        {"x@[1.2.3.4]", false},
        {"x(c)@y", false},
        {"x;y@z", false},
        {"x:y@z", false},
        {"a\\b@c", false},
        {"file:/etc/passwd", false},
        {"FILE:x", false},
        {"\xC3\xA9@x", false},
    };
    for (const Case& c : addresses) {
        SCOPED_TRACE(c.forward);
        EXPECT_EQ(CheckForwardAddress(c.forward), c.valid ? "" : "The forwarding address is invalid.");
    }
    // The bounds are 0 and 2147483647, the largest signed 32-bit number. "00000000001" has the
    // value 1 but is refused, so the number of digits counts as well as the value.
    struct Size {
        const char* text;
        bool valid;
    } sizes[] = {{"1", true},         {"0", true},          {"2147483647", true}, {"2147483648", false},
                 {"9999999999", false}, {"00000000001", false}, {"", false},        {"-1", false},
                 {"1k", false},       {" 1", false},        {"1\n[autoprocess]", false}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(DatasizeValid(s.text), s.valid);
    }
}

TEST(CgiFields, ControlFileText)
{
    CgiForm form;
    // Without a forwarding address the text is empty, with no section headers either. The steps
    // below change this one form, so each expectation builds on the fields set before it.
    EXPECT_EQ(ForwardControlText(form), "");
    form.forward = "bob@x.test";
    EXPECT_EQ(ForwardControlText(form), "[AutoForward]\nForwardTo=bob@x.test\n\n[Delivery]\nDiscard=yes\n");
    // The form field and the written word are opposites: discard 0 gives Discard=yes above, and
    // discard 1 gives Discard=no.
    form.discard = 1;
    form.definedata = 1;
    form.datasize = "500";
    EXPECT_EQ(ForwardControlText(form), "[AutoForward]\nForwardTo=bob@x.test\n\n[Delivery]\nDiscard=no\n")
        << "a size limit needs datadiscard";
    form.datadiscard = 1;
    EXPECT_EQ(ForwardControlText(form),
              "[AutoForward]\nForwardTo=bob@x.test\nDataDiscard=yes\nDatasize=500\n\n[Delivery]\nDiscard=no\n");
    // The datasize "500" is still in the form, but without definedata its line is left out.
    form.definedata = 0;
    EXPECT_EQ(ForwardControlText(form), "[AutoForward]\nForwardTo=bob@x.test\nDataDiscard=yes\n\n[Delivery]\nDiscard=no\n");
}

class CgiSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        RegEnsureKey(nullptr, kSuiteKey);
    }
    void Set(const char* name, const char* text) { RegWriteStringRoot(nullptr, kSuiteKey, name, text); }
    void SetDomains(const std::string& multi)
    {
        // The length is passed explicitly because a multi-string holds NULs between its entries.
        RegWriteValueRoot(nullptr, kSuiteKey, "DomainNamesAreLocal", multi.data(), static_cast<DWORD>(multi.size()),
                          REG_MULTI_SZ);
    }
    ScopedZovRoot root_{"cgi-fields"};
};

TEST_F(CgiSettingsTest, JoinKeepsOnlyTheMailGroupAndLocalDomains)
{
    // The count of 16 keeps the embedded NULs: 6 + 1 for each of the two names and two closing
    // ones, the last being the literal's own terminator. Without it the string would end after
    // "a.test".
    SetDomains(std::string("a.test\0b.test\0\0", 16));
    // Groups are compared without case but kept as typed. Unknown groups, empty pieces and repeats
    // are dropped, and blanks are not trimmed, so " a.test" is no match.
    struct Case {
        const char* group;
        const char* kept;
    } cases[] = {
        {"NQTUsers", "NQTUsers"},
        {"nqtusers,A.TEST", "nqtusers,A.TEST"},
        {"Administrators,NQTUsers,b.test", "NQTUsers,b.test"},
        {"NQTUsers, a.test", "NQTUsers"},
        {"a.test,A.test,,NQTUsers", "a.test,NQTUsers"},
        {"c.test,Users", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(FilterJoinGroups(c.group), c.kept);
    }
    // The setting replaces the default name: "NQTUsers" is now dropped and "mailers" stays.
    Set("MailGroup", "Mailers");
    EXPECT_EQ(FilterJoinGroups("NQTUsers,mailers"), "mailers");
}

TEST_F(CgiSettingsTest, ReservedNames)
{
    const std::string R = root_.path();
    // The directories made below give Carol a mailbox without a home and dave a home without a
    // mailbox, so each of the two places is shown to reserve a name by itself.
    Set("MailInBoxDir", (R + "/mail/%USERNAME%").c_str());
    std::filesystem::create_directories(R + "/mail/Carol");
    std::filesystem::create_directories(R + "/home/dave");
    struct Case {
        const char* id;
        bool reserved;
    } cases[] = {{"ann", false},  {"postmaster", true}, {"PostMaster", true}, {"administrator", true},
                 {"carol", true}, {"CAROL", true},      {"dave", true},       {"Dave", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(JoinNameReserved(c.id), c.reserved);
    }
    // Once PostMaster names an address, its local part "boss" is reserved, and "administrator",
    // which was reserved while the setting was absent, becomes free.
    Set("PostMaster", "boss@a.test");
    EXPECT_TRUE(JoinNameReserved("BOSS"));
    EXPECT_FALSE(JoinNameReserved("administrator"));
}

} // namespace
