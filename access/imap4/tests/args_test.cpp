// The argument reader against the forms clients send: atoms, quoted strings
// with escapes, literals with their octets inline, and what must be refused.
#include "access/imap4/args.h"

#include <gtest/gtest.h>

namespace {

// Table-driven and direct checks of Imap4Args, which consumes a text from the front, and of
// Imap4String, which writes what it reads. Each case compares both the value and the unread rest,
// because a refused argument must leave the position where it was. The last test closes the loop
// by reading written strings back.
TEST(Imap4ArgsTest, AStringForms)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> value;
        std::string rest;
    };
    // The literal case gives its lengths explicitly because its octets include a NUL, where a
    // plain C string would end: 5 for "{5}" and line end, 5 octets, 5 for " rest" make 15.
    const std::vector<Case> cases = {
        {"atom", "demo secret", "demo", " secret"},
        {"atom with bracket", "INBOX]x y", "INBOX]x", " y"},
        {"quoted with escapes", R"("a \"b\" \\c" d)", R"(a "b" \c)", " d"},
        {"quoted empty", R"("" x)", "", " x"},
        {"literal", std::string("{5}\r\nab\0 d rest", 15), std::string("ab\0 d", 5), " rest"},
        {"empty literal", "{0}\r\n x", "", " x"},
        {"unterminated quote", R"("abc)", std::nullopt, R"("abc)"},
        {"bad escape", R"("a\b")", std::nullopt, R"("a\b")"},
        {"literal longer than the text", "{9}\r\nabc", std::nullopt, "{9}\r\nabc"},
        {"literal without line end", "{3}abc", std::nullopt, "{3}abc"},
        {"literal count too long", "{12345678901}\r\n", std::nullopt, "{12345678901}\r\n"},
        {"nothing", "", std::nullopt, ""},
        {"wildcard is no astring", "*", std::nullopt, "*"},
    };
    for (const Case& c : cases) {
        Imap4Args args(c.text);
        EXPECT_EQ(args.AString(), c.value) << c.name;
        EXPECT_EQ(args.Rest(), c.rest) << c.name;
    }
}

TEST(Imap4ArgsTest, ListMailboxTakesWildcardsAndKeywordsNeedAWordEnd)
{
    // The percent sign is accepted here, whereas AString above refuses a lone asterisk.
    Imap4Args list("INBOX/% \"\"");
    EXPECT_EQ(list.ListMailbox(), "INBOX/%");
    EXPECT_TRUE(list.Space());
    EXPECT_EQ(list.ListMailbox(), "");
    EXPECT_TRUE(list.AtEnd());

    Imap4Args words("nil NILS (x)");
    // Starts with a value so that the check below proves NString cleared it, rather than finding
    // it empty from the start.
    std::optional<std::string> value = "set";
    EXPECT_TRUE(words.NString(&value));
    EXPECT_FALSE(value);
    EXPECT_TRUE(words.Space());
    // NILS merely begins with the keyword. The failed match must consume nothing, or the Atom call
    // after it would not see the whole word.
    EXPECT_FALSE(words.Keyword("NIL"));
    EXPECT_EQ(words.Atom(), "NILS");
    EXPECT_TRUE(words.Space());
    EXPECT_TRUE(words.Consume('('));
    EXPECT_EQ(words.Atom(), "x");
    EXPECT_TRUE(words.Consume(')'));
}

TEST(Imap4ArgsTest, NumbersStayWithin32Bits)
{
    // The largest 32-bit value is accepted, and the colon ends the number without being consumed.
    Imap4Args ok("4294967295:7");
    EXPECT_EQ(ok.Number(), 4294967295u);
    EXPECT_TRUE(ok.Consume(':'));
    EXPECT_EQ(ok.Number(), 7u);
    Imap4Args over("4294967296");
    EXPECT_EQ(over.Number(), std::nullopt);
    // One more than the maximum is refused as a whole; no leading digits are taken.
    EXPECT_EQ(over.Offset(), 0u);
}

TEST(Imap4ArgsTest, StringsAreQuotedOnlyWhenThatIsExact)
{
    EXPECT_EQ(Imap4String("Hello world"), "\"Hello world\"");
    EXPECT_EQ(Imap4String(""), "\"\"");
    // A quote, backslash, line break or 8-bit octet switches the output to a literal, even where
    // escaping would be possible.
    EXPECT_EQ(Imap4String("say \"hi\""), "{8}\r\nsay \"hi\"");
    EXPECT_EQ(Imap4String("a\\b"), "{3}\r\na\\b");
    EXPECT_EQ(Imap4String("line\r\nbreak"), "{11}\r\nline\r\nbreak");
    // The count is in octets, not characters: three letters and a two-octet UTF-8 character make
    // 5.
    EXPECT_EQ(Imap4String("caf\xc3\xa9"), "{5}\r\ncaf\xc3\xa9");
    EXPECT_EQ(Imap4NString(std::nullopt), "NIL");
    // A written string reads back as itself.
    for (std::string text : {"plain", "q\"uote", "back\\slash", "", "8bit \xff"}) {
        std::string wire = Imap4String(text);
        Imap4Args back(wire);
        // String has to accept both forms here, since "plain" and the empty text are written
        // quoted and the other three as literals.
        EXPECT_EQ(back.String(), text) << wire;
        EXPECT_TRUE(back.AtEnd());
    }
}

} // namespace
