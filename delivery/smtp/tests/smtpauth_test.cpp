// The client's AUTH choice and credential texts.
#include "delivery/smtp/smtpauth.h"

#include "common/codec/base64.h"

#include <gtest/gtest.h>

namespace {

// Checks the authentication helpers on plain strings, with no socket. The first test runs a table
// of configured modes and EHLO replies through the mechanism choice. The others cover when
// authentication counts as configured and the texts of the CRAM-MD5 and PLAIN answers.
struct ChoiceRow {
    const char* mode;
    const char* ehlo;
    AuthMechanism expected;
};

TEST(SmtpAuth, MechanismComesFromTheAuthLineOnly)
{
    // Rows two and three share one offer that lists PLAIN first, yet expect CRAM-MD5 and LOGIN, so
    // the server's order doesn't decide. The fourth expects lower case and "=" after the keyword
    // to be accepted.
    const ChoiceRow rows[] = {
        {"CRAM-MD5 PLAIN", "250-mx.test\r\n250-AUTH LOGIN PLAIN\r\n250 SIZE 1000\r\n", AuthMechanism::Plain},
        {"CRAM-MD5 LOGIN PLAIN", "250-mx.test\r\n250 AUTH PLAIN LOGIN CRAM-MD5\r\n", AuthMechanism::CramMd5},
        {"LOGIN PLAIN", "250-mx.test\r\n250 AUTH PLAIN LOGIN CRAM-MD5\r\n", AuthMechanism::Login},
        {"LOGIN", "250-mx.test\r\n250 auth=login\r\n", AuthMechanism::Login},
        // A host name or another keyword holding a mechanism's name.
        {"LOGIN PLAIN", "250-login.example greets plain.example\r\n250 8BITMIME\r\n", AuthMechanism::None},
        {"CRAM-MD5", "250-mx.test\r\n250-X-CRAM-MD5-LIKE\r\n250 AUTHX CRAM-MD5\r\n", AuthMechanism::None},
        {"CRAM-MD5", "250-mx.test\r\n250 AUTH LOGIN\r\n", AuthMechanism::None},
        {"", "250 AUTH LOGIN\r\n", AuthMechanism::None},
    };
    for (const ChoiceRow& r : rows) {
        EXPECT_EQ(ChooseAuthMechanism(r.mode, r.ehlo), r.expected) << r.mode << " / " << r.ehlo;
    }
}

TEST(SmtpAuth, ConfiguredOnlyWithEsmtpAndAMode)
{
    EXPECT_TRUE(AuthConfigured(1, "PLAIN"));
    EXPECT_FALSE(AuthConfigured(0, "PLAIN"));
    EXPECT_FALSE(AuthConfigured(1, ""));
    EXPECT_FALSE(AuthConfigured(1, "no"));
    EXPECT_FALSE(AuthConfigured(1, "NO"));
}

TEST(SmtpAuth, CramMd5AnswerOfTheKnownExample)
{
    std::string answer;
    ASSERT_TRUE(CramMd5Answer("334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n", "tim",
                              "tanstaaftanstaaf", &answer));
    EXPECT_EQ(answer, "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

TEST(SmtpAuth, UndecodableChallengesAreRefused)
{
    // In turn: nothing after the blank, no blank, characters outside the base64 alphabet, three
    // characters instead of a group of four, and padding alone.
    for (const char* reply : {"334 \r\n", "334", "334 !!!!\r\n", "334 abc\r\n", "334 ====\r\n"}) {
        std::string answer;
        EXPECT_FALSE(CramMd5Answer(reply, "u", "p", &answer)) << reply;
    }
}

TEST(SmtpAuth, PlainResponseCarriesBothNuls)
{
    std::string b64 = PlainResponse("user", "pass word");
    char out[64];
    int n = Base64Decode(b64.data(), static_cast<int>(b64.size()), out, sizeof out);
    // 15 is 1 NUL, 4 for the user, 1 NUL and 9 for the password. The assertion also stops a wrong
    // count from reaching the string constructor below.
    ASSERT_EQ(n, 15);
    // The explicit length is needed because the text starts with a NUL, where a plain C string
    // would end.
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), std::string("\0user\0pass word", 15));
}

} // namespace
