// Where the two control-file scanners put the value start.
#include "common/ctlsyntax/ctlsyntax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Case {
    const char* line; // the scan starts at the first blank or "=" of it
    const char* separators; // remainder after SkipCtlSeparators
    const char* equals; // remainder after SkipCtlEquals
};

const Case kCases[] = {
    {"forwardto=a@b", "a@b", "a@b"},
    {"forwardto a@b", "a@b", "a@b"},
    {"forwardto = a@b", "a@b", " a@b"},
    {"forwardto==  =a@b", "a@b", "  =a@b"},
    {"forwardfrom=   ", "", "   "}, // a value of blanks survives SkipCtlEquals
    {"forwardfrom    ", "", "   "}, // the first blank is the separator itself
    {"discard=", "", ""},
    {"subject=a = b", "a = b", "a = b"}, // only the leading run is skipped
    {"key= \tx", "\tx", " \tx"}, // a tab is not a blank
};

} // namespace

TEST(CtlSyntax, ValueStartTable)
{
    for (const Case& c : kCases) {
        const char* sep = std::strpbrk(c.line, " =");
        ASSERT_NE(sep, nullptr) << c.line;
        EXPECT_STREQ(SkipCtlSeparators(sep), c.separators) << c.line;
        EXPECT_STREQ(SkipCtlEquals(sep), c.equals) << c.line;
    }
}

TEST(CtlSyntax, StopsAtTerminatingNul)
{
    const char empty[] = "";
    EXPECT_EQ(SkipCtlSeparators(empty), empty);
    EXPECT_EQ(SkipCtlEquals(empty), empty);
    // A separator at the very end yields the NUL right after it, never past it.
    const char tail[] = "key=";
    EXPECT_EQ(SkipCtlSeparators(tail + 3), tail + 4);
    EXPECT_EQ(SkipCtlEquals(tail + 3), tail + 4);
    EXPECT_EQ(SkipCtlSeparators(nullptr), nullptr);
}
