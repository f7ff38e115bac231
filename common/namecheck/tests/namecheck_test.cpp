// The name rule of the four checks: results, messages and their order.
#include "common/namecheck/namecheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Member { Account, List, AliasName, AliasAddress };

const char kBlank[] = "The account is a blank.";
const char kInvalid[] = "It has an invalid character.";
const char kSpace[] = "It is invalid only with \"space\".";
const char kPeriod[] = "It is invalid only with \"a period\".";
const char kTrailing[] = "\"The space\" of the end is invalid.";

struct Outcome {
    bool passed;
    std::vector<std::string> texts;
};

// Runs one member; the warning-only members pass when they show nothing.
Outcome Check(Member member, const std::string& text)
{
    RecordingMessagePort port;
    bool passed = true;
    switch (member) {
    case Member::Account:
        passed = ValidateAccountName(text, port) == 1;
        break;
    case Member::List:
        CheckListName(text, port);
        break;
    case Member::AliasName:
        CheckAliasName(text, port);
        break;
    case Member::AliasAddress:
        CheckAliasAddress(text, port);
        break;
    }
    Outcome out{passed, {}};
    for (const auto& box : port.boxes()) {
        EXPECT_EQ(box.caption, "account") << box.text;
        EXPECT_EQ(box.type, MB_OK) << box.text;
        out.texts.push_back(box.text);
    }
    if (member != Member::Account) {
        out.passed = out.texts.empty();
    }
    return out;
}

constexpr Member kAll[] = {Member::Account, Member::List, Member::AliasName, Member::AliasAddress};

} // namespace

TEST(NameCheck, CasesOfEveryMember)
{
    struct Case {
        const char* name;
        Member member;
        std::string text;
        bool passes;
        std::vector<std::string> texts;
    } cases[] = {
        {"plain account", Member::Account, "ann", true, {}},
        {"empty account: both messages", Member::Account, "", false, {kBlank, kSpace}},
        {"empty list name", Member::List, "", false, {kBlank, kSpace}},
        {"empty alias address", Member::AliasAddress, "", false, {kBlank, kSpace}},
        {"blanks only", Member::Account, "   ", false, {kSpace}},
        {"blanks with a tab are no blank text", Member::AliasName, " \t ", false, {kInvalid}},
        {"leading blank passes", Member::Account, " ann", true, {}},
        {"trailing blank", Member::Account, "ann ", false, {kTrailing}},
        {"trailing blank of an alias", Member::AliasName, "info ", false, {kTrailing}},
        {"refused character wins over trailing blank", Member::List, "a=b ", false, {kInvalid}},
        {"one period", Member::Account, ".", false, {kPeriod}},
        {"two periods", Member::Account, "..", false, {kPeriod}},
        {"two periods as a list", Member::List, "..", false, {kPeriod}},
        {"three periods as an alias", Member::AliasName, "...", false, {kPeriod}},
        {"two periods as an address", Member::AliasAddress, "..", false, {kPeriod}},
        {"periods then a blank", Member::Account, ".. ", false, {kTrailing}},
        {"periods inside a name pass", Member::Account, "..ann.b", true, {}},
        {"star refused as account", Member::Account, "a*", false, {kInvalid}},
        {"star refused as list", Member::List, "a*", false, {kInvalid}},
        {"star passes as alias", Member::AliasName, "a*", true, {}},
        {"star passes as address", Member::AliasAddress, "*@example.test", true, {}},
        {"at refused as account", Member::Account, "ann@example.test", false, {kInvalid}},
        {"at passes as list", Member::List, "staff@example.test", true, {}},
        {"at passes as alias", Member::AliasName, "ann@example.test", true, {}},
        {"at passes as address", Member::AliasAddress, "ann@example.test", true, {}},
        {"slash refused by the alias set", Member::AliasAddress, "a/b", false, {kInvalid}},
        {"backslash refused by the list set", Member::List, "a\\b", false, {kInvalid}},
    };
    for (const auto& c : cases) {
        Outcome out = Check(c.member, c.text);
        EXPECT_EQ(out.passed, c.passes) << c.name;
        EXPECT_EQ(out.texts, c.texts) << c.name;
    }
}

TEST(NameCheck, ControlAndEightBitBytesRefusedByEveryMember)
{
    const std::string texts[] = {"a\tb", "ann\r", std::string("a\0b", 3), "a\x7f", "caf\xc3\xa9", "\xff"};
    for (Member m : kAll) {
        for (const auto& text : texts) {
            Outcome out = Check(m, text);
            EXPECT_FALSE(out.passed) << static_cast<int>(m) << " " << text;
            EXPECT_EQ(out.texts, std::vector<std::string>{kInvalid}) << static_cast<int>(m);
        }
    }
}

// Every byte between two letters: refused exactly when it is outside the
// printable range or in the member's set.
TEST(NameCheck, EachSetRefusesExactlyItsCharacters)
{
    struct Set {
        Member member;
        std::string refused;
    } sets[] = {
        {Member::Account, "@\"/\\[];:|=,+*?<>"},
        {Member::List, "\"/\\[];:|=,+*?<>"},
        {Member::AliasName, "\"/\\[];:|=,+?<>"},
        {Member::AliasAddress, "\"/\\[];:|=,+?<>"},
    };
    for (const auto& s : sets) {
        for (int c = 0; c < 256; ++c) {
            std::string text = "a" + std::string(1, static_cast<char>(c)) + "b";
            bool refused = c < 32 || c > 126 || s.refused.find(static_cast<char>(c)) != std::string::npos;
            EXPECT_EQ(Check(s.member, text).passed, !refused) << static_cast<int>(s.member) << " code " << c;
        }
    }
}
