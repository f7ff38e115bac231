// The code a dialogue ends with and whether it defers: one table through
// both steps, from the last reply text and the dialogue's state to the
// queue pass's decision.
#include "delivery/smtp/smtpcodes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row describes how a dialogue ended and what must follow from it. Its reply, phase flags and
// refused count go through DialogueResultCode, and the resulting code goes with the row's try
// numbers through FailureDefers. A second test drives FailureDefers alone at the edges of its code
// ranges.
struct Row {
    const char* what;
    std::string reply;
    bool greetingPhase;
    bool afterHelo;
    DWORD refused;
    unsigned next;   // try number this failure counts as
    unsigned stored; // recorded try number
    int code;        // expected result of the dialogue
    bool defers;     // expected decision with SendRefusalTime 9
};

// The same 554 expects 0 in the greeting, 553 after HELO and 554 at DATA. A refused recipient
// turns a last reply of 451 or 221 into 553, while 550 stays. With the refusal time at 9, code 505
// defers at next 8 and fails at next 9. Code 554 fails with tries 0 and 0 but defers with 4 and 3.
const Row kRows[] = {
    {"421 greeting", "421 busy\r\n", true, true, 1, 0, 0, 0, true},
    {"554 greeting", "554 go away\r\n", true, true, 1, 20, 20, 0, true},
    {"broken EHLO after 220 stays in the greeting", "220 hi\r\n", true, true, 1, 20, 20, 0, true},
    {"554 after HELO", "554 no\r\n", false, true, 0, 0, 0, 553, true},
    {"554 after HELO, refusal time over", "554 no\r\n", false, true, 0, 9, 8, 553, false},
    {"554 to DATA", "554 no\r\n", false, false, 0, 0, 0, 554, false},
    {"554 to DATA on an odd try", "554 no\r\n", false, false, 0, 4, 3, 554, true},
    {"451 to RCPT of the only recipient", "451 later\r\n", false, true, 1, 2, 1, 553, true},
    {"451 to RCPT, refusal time over", "451 later\r\n", false, true, 1, 10, 10, 553, false},
    {"221 after a refused recipient", "221 bye\r\n", false, false, 1, 3, 2, 553, true},
    {"451 transport failure", "451 Requested action aborted: error in processing.(code=104/ffffffff)\n", false,
     true, 0, 30, 30, 451, true},
    {"500 fails at once", "500 what\r\n", false, true, 0, 0, 0, 500, false},
    {"504 fails at once", "504 what\r\n", false, false, 0, 0, 0, 504, false},
    {"505 defers while below", "505 x\r\n", false, false, 0, 8, 8, 505, true},
    {"505 fails at the refusal time", "505 x\r\n", false, false, 0, 9, 8, 505, false},
    {"550 refused MAIL", "550 no such sender\r\n", false, true, 1, 0, 0, 550, true},
    {"555 and above defer too", "555 x\r\n", false, false, 0, 1, 0, 555, true},
    {"a reply without digits", "garbage\r\n", false, false, 0, 0, 0, 0, true},
    {"a reply that reads as 1", "1 x\r\n", false, false, 0, 0, 0, 0, true},
};

TEST(SmtpCodes, ConversionAndDecision)
{
    for (const Row& r : kRows) {
        // The computed code, not the expected one, feeds the decision, so a wrong conversion can
        // fail both checks of a row.
        int code = DialogueResultCode(r.reply, r.greetingPhase, r.afterHelo, r.refused);
        EXPECT_EQ(code, r.code) << r.what;
        EXPECT_EQ(FailureDefers(code, r.next, r.stored, 9), r.defers) << r.what;
    }
}

TEST(SmtpCodes, SpecialCodesAlwaysDefer)
{
    // Tries of 1000 against a refusal time of 0 rule out deferral by try count, so these codes
    // must defer by their value alone.
    for (int code : {-1, 0, 400, 450, 499}) {
        EXPECT_TRUE(FailureDefers(code, 1000, 1000, 0)) << code;
    }
    // 399 and 500 lie just outside the 400 to 499 range; 553 and 554 show that codes which can
    // defer in the table fail here.
    for (int code : {399, 500, 553, 554}) {
        EXPECT_FALSE(FailureDefers(code, 1000, 1000, 0)) << code;
    }
}

} // namespace
