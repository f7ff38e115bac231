// The control-file reader: headers and activity, the key table in its
// order and forms, and the odd input it must survive.
#include "delivery/usercontrol/tests/fixture.h"

#include <climits>
#include <unistd.h>

namespace {

// Checks how control-file text turns into the fields of a UserControl. Read writes the text to
// NQT.CTL in the test mailbox, parses it into a fresh UserControl and returns that, so no value
// carries over from one case to the next. Most tests run a table of short texts through it and
// compare single fields. The missing-file and lookup tests also call ReadUserControlIn, which is
// given only the mailbox directory and finds the file itself.
class ControlFileTest : public uctest::ActionTest {
protected:
    UserControl Read(const std::string& text, int* active = nullptr)
    {
        uctest::WriteFile(M("NQT.CTL"), text);
        UserControl control;
        int result = ReadUserControl(&control, M("NQT.CTL"));
        if (active) {
            *active = result;
        }
        return control;
    }
};

TEST_F(ControlFileTest, HeadersDecideModeAndActivity)
{
    struct Case {
        const char* text;
        DWORD mode;
        DWORD addIn;
        int active;
    };
    // Mode and activity are separate results: [AutoProcess] leaves the mode at kControlNone and is
    // still active through addIn, while keys without any such header leave the control inactive.
    const Case cases[] = {
        {"[autoforward]\nforwardto=x@y\n", kControlForward, 0, 1},
        {"[AutoForward]\n[autoreply]\n", kControlReply, 0, 1},     // the later header wins
        {"[autoreply]\n[AUTOFORWARD]\n", kControlForward, 0, 1},
        {"  [AutoReply]\n", kControlReply, 0, 1},                 // leading blanks
        {"[AutoProcess]\nModule=x.so\n", kControlNone, 1, 1},
        {"[Delivery]\nDiscard=yes\n", kControlNone, 0, 0},        // keys alone: inactive
        {"forwardto=x@y\nsubject=s\n", kControlNone, 0, 0},
        {"[autoreply] x\n", kControlReply, 0, 1},                 // full length at line start
        {"x[autoreply]\n", kControlNone, 0, 0},
        {"[autorepl]\n", kControlNone, 0, 0},
        {"[autoreply]\r\n", kControlReply, 0, 1},
    };
    for (const Case& c : cases) {
        // Starts at -1, which is neither expected answer, so a result that was never stored would
        // show.
        int active = -1;
        UserControl control = Read(c.text, &active);
        EXPECT_EQ(control.mode, c.mode) << c.text;
        EXPECT_EQ(control.addIn, c.addIn) << c.text;
        EXPECT_EQ(active, c.active) << c.text;
        EXPECT_EQ(control.Active(), c.active == 1) << c.text;
    }
}

TEST_F(ControlFileTest, MissingFileIsInactiveWithDefaults)
{
    UserControl control;
    // The reader must reset the whole control even when there is no file to read; otherwise
    // settings from an earlier use would survive.
    control.subject = "stale";
    EXPECT_EQ(ReadUserControl(&control, M("NQT.CTL")), 0);
    EXPECT_TRUE(control.subject.empty());
    // Without a control file the default is to keep the message.
    EXPECT_EQ(control.keepCopy, 1u);
    EXPECT_FALSE(ReadUserControlIn(mailbox_).Active());
}

TEST_F(ControlFileTest, EveryKeyReachesItsField)
{
    // Each text key gets a value of its own, so a key that lands in a neighbour's field is
    // noticed, such as ForwardSubject in subject. The yes values vary in case because case must
    // not matter.
    UserControl c = Read("[autoreply]\n"
                         "Subject=S1\nForwardSubject=S2\nReplyFrom=rf@x\nReplyTo=rt@x\nForwardFrom=ff@x\n"
                         "ForwardTo=ft@x\nRecordForward=rec@x\nDiscard=yes\nRecordReplies=YES\nRecordDate=yes\n"
                         "EchoSubject=Yes\nEchoMessage=yes\nDeleteHeader=yes\nCopyReplies=yes\nDataDiscard=yes\n"
                         "DataSize=100\nModule=sample.so iso-2022-jp\nCharset=utf-8\n");
    EXPECT_EQ(c.subject, "S1");
    EXPECT_EQ(c.forwardSubject, "S2");
    EXPECT_EQ(c.replyFrom, "rf@x");
    EXPECT_EQ(c.replyTo, "rt@x");
    EXPECT_EQ(c.forwardFrom, "ff@x");
    EXPECT_EQ(c.forwardTo, "ft@x");
    EXPECT_EQ(c.recordForward, "rec@x");
    // Discard is stored the other way round: yes clears keepCopy, whose default is 1.
    EXPECT_EQ(c.keepCopy, 0u);
    EXPECT_EQ(c.recordReplies, 1u);
    EXPECT_EQ(c.recordDate, 1u);
    EXPECT_EQ(c.echoSubject, 1u);
    EXPECT_EQ(c.echoMessage, 1u);
    EXPECT_EQ(c.deleteHeader, 1u);
    EXPECT_EQ(c.copyReplies, 1u);
    EXPECT_EQ(c.dataDiscard, 1u);
    EXPECT_EQ(c.dataSizeGiven, 1u);
    EXPECT_EQ(c.dataSize, 100);
    // The module text is kept whole, name and argument together; it is split only when the module
    // is called.
    EXPECT_EQ(c.module, "sample.so iso-2022-jp");
    EXPECT_EQ(c.charset, "utf-8");
}

TEST_F(ControlFileTest, ValueFormsAndPrefixKeys)
{
    struct Case {
        const char* line;
        // A pointer to member lets one table cover several fields; control.*c.field below reads
        // the field that the case names.
        std::string UserControl::*field;
        const char* value;
    };
    // The separator is a run of blanks and equals signs: in "Subject= =Away now" the whole "= ="
    // is skipped, and the blank inside the value stays. A value of blanks alone shrinks to one
    // blank, which stays distinct from the empty value of "ForwardFrom=".
    const Case cases[] = {
        {"subject=Away", &UserControl::subject, "Away"},
        {"subject    Away", &UserControl::subject, "Away"},
        {"SUBJECT = Away", &UserControl::subject, "Away"},
        {"Subject= =Away now", &UserControl::subject, "Away now"},
        {"subjectline=Away", &UserControl::subject, "Away"},          // keys are prefixes
        {"   replyto=a@b", &UserControl::replyTo, "a@b"},
        {"ForwardFrom= ", &UserControl::forwardFrom, " "},             // blanks: one blank
        {"ForwardFrom=    ", &UserControl::forwardFrom, " "},
        {"ForwardFrom ", &UserControl::forwardFrom, ""},               // nothing after the separator
        {"ForwardFrom=", &UserControl::forwardFrom, ""},
        {"ForwardFrom=*", &UserControl::forwardFrom, "*"},
        {"forwardto=file:list.txt", &UserControl::forwardTo, "file:list.txt"},
        {"charset=utf-8\r", &UserControl::charset, "utf-8"},           // a trailing CR goes
        {"subject=a\rb", &UserControl::subject, "a\rb"},               // an inner one stays
    };
    for (const Case& c : cases) {
        UserControl control = Read(std::string("[autoreply]\n") + c.line + "\n");
        EXPECT_EQ(control.*c.field, c.value) << c.line;
    }
}

TEST_F(ControlFileTest, KeyOrderAndYesNo)
{
    // "discardable" is read as discard; "datadiscard" never as discard.
    EXPECT_EQ(Read("[autoforward]\ndiscardable=yes\n").keepCopy, 0u);
    // Keys are matched from the start of the line, so the "discard" inside "datadiscard" does not
    // touch keepCopy.
    UserControl c = Read("[autoforward]\ndatadiscard=yes\n");
    EXPECT_EQ(c.keepCopy, 1u);
    EXPECT_EQ(c.dataDiscard, 1u);
    EXPECT_EQ(Read("[autoforward]\ndiscard=no\n").keepCopy, 1u);
    // Only a value that is yes as a whole switches a flag on; "yes please" leaves the default.
    EXPECT_EQ(Read("[autoforward]\ndiscard=yes please\n").keepCopy, 1u);
    EXPECT_EQ(Read("[autoforward]\ndiscard\n").keepCopy, 1u); // no separator: no key line
    // A later line of the same key replaces the earlier value.
    EXPECT_EQ(Read("[autoreply]\nsubject=one\nsubject=two\n").subject, "two");
}

TEST_F(ControlFileTest, DataSizeIsClamped)
{
    struct Case {
        const char* value;
        DWORD given;
        int size;
    };
    // dataSizeGiven tells a size of 0 from no size: "0" and "-5" both give 0 and count as given,
    // while "abc" and the empty value have no number and do not. Reading stops at the first
    // non-digit, so "12kb" gives 12, and anything above INT_MAX, such as 2147483648, becomes
    // INT_MAX.
    const Case cases[] = {
        {"100", 1, 100},        {"0", 1, 0},           {"-5", 1, 0},
        {"99999999999", 1, INT_MAX}, {"2147483647", 1, INT_MAX}, {"2147483648", 1, INT_MAX},
        {"abc", 0, 0},          {"", 0, 0},            {"12kb", 1, 12},
        {"+7", 1, 7},
    };
    for (const Case& c : cases) {
        UserControl control = Read(std::string("[autoforward]\ndatasize=") + c.value + "\n");
        EXPECT_EQ(control.dataSizeGiven, c.given) << c.value;
        EXPECT_EQ(control.dataSize, c.size) << c.value;
    }
}

TEST_F(ControlFileTest, OverlongLineIsIgnoredWhole)
{
    // Its tail would otherwise read as a key line of its own.
    std::string longLine = "subject=" + std::string(280, 'x') + "forwardto=evil@x";
    // The good lines on either side show that only the long line is dropped and that reading
    // resumes at the line after it.
    UserControl c = Read("[autoforward]\nforwardto=good@x\n" + longLine + "\nsubject=kept\n");
    EXPECT_EQ(c.forwardTo, "good@x");
    EXPECT_EQ(c.subject, "kept");
    // 255 characters is still a line.
    std::string edge = "subject=" + std::string(247, 'y');
    ASSERT_EQ(edge.size(), 255u);
    // The 8 characters of "subject=" and 247 more make exactly 255; the closing CR LF does not
    // count towards the limit.
    EXPECT_EQ(Read("[autoreply]\n" + edge + "\r\n").subject, std::string(247, 'y'));
    // One character more makes 256, and the line is dropped rather than cut, so the subject stays
    // empty.
    EXPECT_TRUE(Read("[autoreply]\n" + edge + "z\n").subject.empty());
}

TEST_F(ControlFileTest, FoundWithoutCaseNeverThroughSymlink)
{
    uctest::WriteFile(M("nqt.ctl"), "[AutoReply]\nSubject=lower\n");
    UserControl c = ReadUserControlIn(mailbox_);
    EXPECT_TRUE(c.Active());
    EXPECT_EQ(c.subject, "lower");

    // The lower-case file has to go first, or the lookup could find it again and the link would
    // not be tested.
    std::filesystem::remove(M("nqt.ctl"));
    // The target would be an active control if it were read, so an inactive result can only mean
    // that the link was not followed.
    uctest::WriteFile(root_.path() + "/elsewhere.ctl", "[autoforward]\nforwardto=x@y\n");
    ASSERT_EQ(::symlink((root_.path() + "/elsewhere.ctl").c_str(), M("NQT.CTL").c_str()), 0);
    EXPECT_FALSE(ReadUserControlIn(mailbox_).Active());
}

} // namespace
