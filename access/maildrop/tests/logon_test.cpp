// The logon check: which typed names reach a mailbox directory, the batch
// logon with its codes and the $offpop3 marker, the password file in its
// plain and scrambled forms, the IMAP4 plain copy of a scrambled message
// and the APOP digest text.
#include <memory>
#include <vector>

#include "access/maildrop/logon.h"
#include "access/maildrop/tests/fixture.h"

namespace {

TEST(MaildropNames, AccountNameRule)
{
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"ann", true},      {" ann", true},    {"a.b", true},      {"..x", true},   {"", false},
        {"..", false},      {".", false},      {"...", false},     {"   ", false},  {"ann ", false},
        {"../x", false},    {"a/b", false},    {"a\\b", false},    {"a@b", false},  {"a*b", false},
        {"a:b", false},     {"a\tb", false},   {"a\x7f", false},   {"\xc3\xa9", false}, {"a;b", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidAccountName(c.name), c.valid) << "[" << c.name << "]";
    }
}

using MaildropLogon = MaildropTest;

TEST_F(MaildropLogon, BaseDirectoryOnlyForKnownNamesInStoredSpelling)
{
    std::string annDir = AddMailUser("Ann", "pw-ann");
    AddMailUser("nohome", "pw", true, false);
    char out[kMailDirectorySize];
    // Any letter case reaches the one directory of the stored spelling.
    for (const char* typed : {"Ann", "ann", "ANN"}) {
        EXPECT_EQ(GetBaseDirectory(out, "ignored", typed), 0);
        EXPECT_EQ(std::string(out), annDir) << typed;
    }
    // Unknown, unsafe or homeless names get no directory at all.
    for (const char* typed : {"bob", "../x", "a/b", "..", "", "Ann/../Ann", "nohome"}) {
        GetBaseDirectory(out, nullptr, typed);
        EXPECT_STREQ(out, "") << typed;
    }
    // A template without the home placeholder names users by stored spelling.
    std::snprintf(MailInBoxDir, sizeof MailInBoxDir, "%s/mail/%%USERNAME%%", Root().c_str());
    GetBaseDirectory(out, nullptr, "aNN");
    EXPECT_EQ(std::string(out), Root() + "/mail/Ann/");
}

TEST_F(MaildropLogon, CheckUserCodesAndMarker)
{
    std::string dir = AddMailUser("ann", "right");
    AddMailUser("nobatch", "right", false);
    struct Case {
        const char* user;
        const char* password;
        int expected;
    } cases[] = {
        {"ann", "right", 0},        {"ANN", "right", 0},      {"ann", "wrong", 1326},
        {"ann", "", 1326},          {"bob", "right", 1326},   {"../x", "right", 1326},
        {"nobatch", "right", 1385}, {"nobatch", "wrong", 1326},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckUser(c.user, c.password, "127.0.0.1"), c.expected) << c.user << "/" << c.password;
        EXPECT_EQ(LogonAccount(c.user, c.password), c.expected) << c.user;
    }
    // The marker refuses whatever the logon said, in any letter case; the
    // IMAP4 check does not look at it.
    WriteFile(dir + "$OFFPOP3", "");
    EXPECT_EQ(CheckUser("ann", "right", "127.0.0.1"), -1);
    EXPECT_EQ(CheckUser("ann", "wrong", "127.0.0.1"), -1);
    EXPECT_EQ(LogonAccount("ann", "right"), 0);
}

TEST_F(MaildropLogon, PasswordFileForms)
{
    std::string dir = AddMailUser("ann", "pw");
    char out[kPasswordBufferSize];
    EXPECT_EQ(ReadPasswordFile(dir.c_str(), out), 0);

    struct Case {
        const char* fileName;
        std::string content;
        std::string expected;
    } cases[] = {
        {"apop.dat", Scramble("secret", 26), "secret"},   // key byte Ctrl+Z read as a byte
        {"APOP.DAT", Scramble("Zz09!", 0xFE), "Zz09!"},   // the file found in any letter case
        {"apop.dat", "plain text\r\nsecond", "plain text"},
        {"apop.dat", "lf only\nsecond", "lf only"},
        {"apop.dat", "", ""},
        {"apop.dat", Scramble("", 40), ""},
        {"apop.dat", std::string("\xFF\x10") + "6A6a", "zz"}, // both letter cases of hex
        {"apop.dat", std::string("\xFF\x10") + "717", "a`"},   // an odd digit: low nibble 0
        {"apop.dat", std::string(300, 'p'), std::string(259, 'p')},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir + "apop.dat");
        std::filesystem::remove(dir + "APOP.DAT");
        WriteFile(dir + c.fileName, c.content);
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(ReadPasswordFile(dir.c_str(), out), 1) << c.fileName;
        EXPECT_EQ(std::string(out), c.expected) << c.fileName;
    }
    // A symlink is no password file.
    std::filesystem::remove(dir + "apop.dat");
    WriteFile(Root() + "/elsewhere", "stolen");
    std::filesystem::create_symlink(Root() + "/elsewhere", dir + "apop.dat");
    EXPECT_EQ(ReadPasswordFile(dir.c_str(), out), 0);
}

TEST_F(MaildropLogon, DecoderBufferForms)
{
    char out[64];
    EXPECT_EQ(DecodeScrambledText("plain", out, sizeof out), 5u);
    EXPECT_STREQ(out, "plain");
    std::string s = Scramble("abc", 0x10);
    EXPECT_EQ(DecodeScrambledText(s.c_str(), out, sizeof out), 3u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(DecodeScrambledBuffer("717273", out, sizeof out, 0x10), 3);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(DecodeScrambledBuffer("", out, sizeof out, 0x10), 0);
    EXPECT_EQ(DecodeScrambledBuffer("zz7", out, sizeof out, 0x10), 2);
    EXPECT_EQ(out[0], 0x10);
    EXPECT_EQ(out[1], static_cast<char>(0x70 ^ 0x10));
}

// A plain source is copied whole, so it can be longer than the decoded
// size of a scrambled one: the buffer's size bounds every form (the heap
// buffers let AddressSanitizer see a write past them).
TEST_F(MaildropLogon, DecoderBufferFormsStayInsideTheirBuffer)
{
    struct Case {
        std::string source;
        size_t size;
        std::string expected;
        size_t whole;
    } cases[] = {
        {"fourteen bytes", 8, "fourtee", 14},
        {Scramble("fourteen bytes", 0x21), 8, "fourtee", 14},
        {"fits", 5, "fits", 4},
        {"x", 1, "", 1},
    };
    for (const Case& c : cases) {
        auto out = std::make_unique<char[]>(c.size);
        EXPECT_EQ(DecodeScrambledText(c.source.c_str(), out.get(), c.size), c.whole) << c.expected;
        EXPECT_EQ(std::string(out.get()), c.expected);
    }
    EXPECT_EQ(DecodeScrambledText("nothing written", nullptr, 0), 15u);
    auto hex = std::make_unique<char[]>(2);
    EXPECT_EQ(DecodeScrambledBuffer("71727374", hex.get(), 2, 0x10), 4);
    EXPECT_EQ(std::string(hex.get(), 2), "ab");
}

TEST_F(MaildropLogon, DecodeMessageFileWritesOnlyScrambledCopies)
{
    std::string dir = AddMailUser("ann", "pw");
    // Longer than one 1022-digit chunk, so chunk joins are covered.
    std::string message;
    for (int i = 0; i < 300; ++i) {
        message += "line " + std::to_string(i) + "\r\n";
    }
    message += ".\r\n";
    WriteFile(dir + "s.MSG", Scramble(message, 0x5a));
    WriteFile(dir + "p.MSG", message);
    EXPECT_EQ(DecodeMessageFile((dir + "s.MSG").c_str(), (dir + "s.plain").c_str()), 1);
    EXPECT_EQ(ReadFile(dir + "s.plain"), message);
    EXPECT_EQ(DecodeMessageFile((dir + "p.MSG").c_str(), (dir + "p.plain").c_str()), 0);
    EXPECT_FALSE(Exists(dir + "p.plain"));
    EXPECT_EQ(DecodeMessageFile((dir + "missing.MSG").c_str(), (dir + "m.plain").c_str()), 0);
    // An old plain copy is replaced.
    WriteFile(dir + "s.plain", std::string(20000, 'o'));
    EXPECT_EQ(DecodeMessageFile((dir + "s.MSG").c_str(), (dir + "s.plain").c_str()), 1);
    EXPECT_EQ(ReadFile(dir + "s.plain"), message);
}

TEST(MaildropDigest, Md5HexOfStampAndSecret)
{
    char out[33];
    Md5Hex("<1896.697170952@dbc.mtview.ca.us>tanstaafl", out);
    EXPECT_STREQ(out, "a6f0dd348916c9ee9539661f94c75203");
    Md5Hex("", out);
    EXPECT_STREQ(out, "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
