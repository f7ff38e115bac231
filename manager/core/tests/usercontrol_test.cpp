// The mail control editor: what it writes read back by the delivery agent's
// own reader, its reader of hand-written files, the enable table, the OK
// check, the command on a user row (write, delete, the NOREPLY.TXT
// question, the failures) and the dialog's file buttons.
#include "manager/core/usercontrol.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "delivery/usercontrol/usercontrol.h"
#include "manager/core/accountcommands.h"
#include "manager/core/commands.h"
#include "manager/core/tests/accountsession.h"
#include "manager/core/tests/fakeusercontrol.h"
#include "platform/base/root.h"
#include "tests/support/argvrecorder.h"
#include "tests/support/testfiles.h"

namespace fs = std::filesystem;

namespace {


// Uses lstat, so a symlink reports its own mode and not that of its target. The mask keeps the
// permission, set-id and sticky bits and drops the file type. A missing path gives 0, which can't
// be mistaken for the 0600 and 0644 expected below.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The stream is a temporary, so the text is flushed and the file closed before the next statement
// reads it. Binary mode keeps "\r\n" and lone "\n" as the case gives them. A failed open or write
// is not reported here; it shows up in the check that follows.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Gives each test one account, bob, with a real mailbox directory and a row at index 0, and a
// scripted dialog in place of a real one. Tests queue scripts in the dialog, open it through the
// command and then look at the file, the row and the boxes.
class UserControlTest : public AccountSessionTest {
protected:
    void SetUp() override
    {
        AccountSessionTest::SetUp();
        AddDomain("dom1.test");
        AddAccount("bob", "pw", {"dom1.test"});
        CreateMailDirectory("bob");
        // The tests append file names to this path without a separator, so it has to end with a
        // slash.
        dir = MailboxOf("bob");
        ASSERT_TRUE(fs::is_directory(dir));
        CAccountRecord row;
        row.kind = kKindUser;
        row.name = "bob";
        // The first row appended gets index 0, which the selection below and the checks on rows[0]
        // count on. A test that adds more rows must add them after this one.
        ASSERT_TRUE(s.doc.AppendRow(row));
        // The session keeps a pointer to the fixture's member, so scripts queued later are seen
        // without setting it again.
        s.userControlDialog = &dialog;
        Select("dom1.test");
        ui.selectedRows = {0};
    }

    // Goes through the command table, as the menu does. Queue the script first: the dialog takes
    // it during this call.
    void Open() { RunAccountCommand(s, ID_MAIL_CONTROL); }
    // One opening that edits the values and presses OK.
    void Answer(std::function<void(UserControlDialogValues&)> edit)
    {
        // The edit is captured by value because the script runs later, in Open, when the argument
        // of Answer is gone. Returning true stands for OK; tests that want Cancel push a script of
        // their own that returns false.
        dialog.answers.push_back([edit](UserControlDialogValues& v, const UserControlActions&) {
            edit(v);
            return true;
        });
    }
    // Reads the upper-case spelling only. A test that stores "nqt.ctl" has to read that name
    // itself.
    std::string Ctl() const { return testfiles::ReadFile(dir + "NQT.CTL"); }

    std::string dir;
    FakeUserControlDialog dialog;
};

// Settings given by the dialog, what the agent's reader makes of the file
// and the editor's reader gives back the same settings.
TEST_F(UserControlTest, WrittenFileIsReadBackByTheAgentAndTheEditor)
{
    // One set of settings to write, with the check on what the agent's reader makes of the file.
    // The check of the editor's reader is the same for all cases and stands in the loop.
    struct Case {
        const char* name;
        ControlFileSettings settings;
        std::function<void(const UserControl&)> agent;
    };
    // Mode 2 is the reply mode. The forward cases leave the mode at its default, which the agent
    // must read as kControlForward.
    auto reply = [] {
        ControlFileSettings s;
        s.mode = 2;
        return s;
    };
    std::vector<Case> cases;
    {
        ControlFileSettings s = reply();
        s.replySubject = "Away until Monday";
        s.replyFrom = "Bob <bob@dom1.test>";
        s.replyTo = "desk@dom1.test";
        s.echoMessage = s.deleteHeader = s.recordReplies = s.copyReplies = true;
        // Stored the other way round: keepCopy false is written as Discard=yes, and true as
        // Discard=no.
        s.keepCopy = false;
        s.module = "\"sample.so\" -x 1";
        cases.push_back({"reply, every key", s, [](const UserControl& c) {
                             EXPECT_EQ(c.mode, kControlReply);
                             EXPECT_EQ(c.subject, "Away until Monday");
                             EXPECT_EQ(c.replyFrom, "Bob <bob@dom1.test>");
                             EXPECT_EQ(c.replyTo, "desk@dom1.test");
                             // One sum covers the four ticks: with flags of 0 or 1, a total of 4
                             // needs all of them set.
                             EXPECT_EQ(c.echoMessage + c.deleteHeader + c.recordReplies + c.copyReplies, 4u);
                             EXPECT_EQ(c.keepCopy, 0u);
                             EXPECT_EQ(c.module, "\"sample.so\" -x 1");
                         }});
    }
    {
        // "Delete header." without "Attach received mail." is not written.
        ControlFileSettings s = reply();
        // The header tick depends on echoMessage, which stays off here. The agent must therefore
        // see both as 0, although the settings ask for the header to be deleted.
        s.deleteHeader = true;
        cases.push_back({"reply, delete header alone", s, [](const UserControl& c) {
                             EXPECT_EQ(c.mode, kControlReply);
                             EXPECT_EQ(c.echoMessage, 0u);
                             EXPECT_EQ(c.deleteHeader, 0u);
                             EXPECT_EQ(c.keepCopy, 1u);
                         }});
    }
    // Choices 0 to 3 are written as an empty value, "*", one blank and the typed address. The
    // address is filled in for every choice, to show that only choice 3 lets it into the file.
    for (int choice = 0; choice < 4; ++choice) {
        ControlFileSettings s;
        s.forwardTo = "carol@dom2.test";
        s.forwardFromChoice = choice;
        s.forwardFrom = "bounce@dom1.test";
        static const char* const kFrom[] = {"", "*", " ", "bounce@dom1.test"};
        // Copied into a string so that the lambda can hold it by value; the cases run after this
        // loop has ended.
        std::string from = kFrom[choice];
        cases.push_back({"forward from choice", s, [from](const UserControl& c) {
                             EXPECT_EQ(c.mode, kControlForward);
                             EXPECT_EQ(c.forwardTo, "carol@dom2.test");
                             EXPECT_EQ(c.forwardFrom, from);
                         }});
    }
    {
        ControlFileSettings s;
        s.dataDiscard = s.sizeLimit = true;
        // The largest signed 32-bit value must come through unchanged, neither wrapped to a
        // negative number nor cut.
        s.dataSize = 2147483647;
        cases.push_back({"forward, largest size", s, [](const UserControl& c) {
                             // An empty target is still a forward file: the agent finds the mode
                             // but no address.
                             EXPECT_EQ(c.forwardTo, "");
                             EXPECT_EQ(c.dataDiscard, 1u);
                             EXPECT_EQ(c.dataSizeGiven, 1u);
                             EXPECT_EQ(c.dataSize, 2147483647);
                         }});
    }
    {
        // A size without "Discard attach file." is not written.
        ControlFileSettings s;
        // Only the limit is ticked. The size of 100 must not reach the file, so the agent has to
        // report that no size was given and not a size of 0.
        s.sizeLimit = true;
        s.dataSize = 100;
        cases.push_back({"forward, size alone", s, [](const UserControl& c) {
                             EXPECT_EQ(c.dataDiscard, 0u);
                             EXPECT_EQ(c.dataSizeGiven, 0u);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes the same file over that of the case before, so a key left behind by an
        // earlier case would show in the checks.
        ASSERT_TRUE(WriteControlFile(dir, c.settings));
        EXPECT_EQ(ModeOf(dir + "NQT.CTL"), 0600u);
        UserControl read;
        // The agent's own reader, not the editor's, is the first judge. An error in the format
        // shared by the editor's writer and reader would pass a test made of those two alone.
        EXPECT_EQ(ReadUserControl(&read, dir + "NQT.CTL"), 1);
        c.agent(read);

        UserControlDialogValues v;
        ASSERT_TRUE(ReadControlFileValues(dir, &v));
        EXPECT_TRUE(v.enable);
        // From here the input is reduced to what the file can hold. The writer leaves out a tick
        // whose governing tick is off, so comparing with the raw settings would fail on cases that
        // are right.
        ControlFileSettings expected = c.settings;
        if (!expected.echoMessage) {
            expected.deleteHeader = false;
        }
        if (!expected.dataDiscard) {
            expected.sizeLimit = false;
        }
        // Choices 0 to 2 are fully told by the value written, so the typed address is lost for
        // them.
        if (expected.forwardFromChoice != 3) {
            expected.forwardFrom.clear();
        }
        // The reply keys of a forward file and the other way round are not
        // written, so they do not come back.
        ControlFileSettings got = v.settings;
        // The reader returns the size as the text of the dialog's field, not in the settings. It
        // is converted only if a size was written; otherwise the field may hold no number and
        // stoul would throw.
        got.dataSize = expected.sizeLimit ? std::stoul(v.dataSize) : expected.dataSize;
        // A reply file has no ForwardFrom key, so the choice read back is the reader's default and
        // says nothing about the one given.
        if (expected.mode == 2) {
            expected.forwardFromChoice = got.forwardFromChoice;
        }
        // Comparing the texts leaves out settings that do not matter in the chosen mode. A new
        // setting that the writer forgets would go unnoticed here too, so it needs a check of its
        // own.
        EXPECT_EQ(ControlFileText(got), ControlFileText(expected));
    }
}

TEST_F(UserControlTest, WrittenTextIsExact)
{
    // Empty reply fields are left out altogether: there is no ReplyFrom or ReplyTo line. The
    // delivery section is written even when it only says Discard=no.
    ControlFileSettings s;
    s.mode = 2;
    s.replySubject = "Away";
    s.echoMessage = true;
    EXPECT_EQ(ControlFileText(s), "[autoreply]\nSubject=Away\nEchoMessage=yes\n\n[Delivery]\nDiscard=no\n");

    // In a forward file the address keys stay even when empty, unlike the reply keys above. Choice
    // 2 gives "ForwardFrom= " with one blank before the line break; that blank is the value, and
    // trimming it would turn the file into choice 0.
    ControlFileSettings f;
    f.forwardFromChoice = 2;
    f.dataDiscard = f.sizeLimit = true;
    f.dataSize = 100;
    f.keepCopy = false;
    f.module = "\"m.so\"";
    EXPECT_EQ(ControlFileText(f), "[autoforward]\nForwardTo=\nForwardFrom= \nDataDiscard=yes\nDataSize=100\n"
                                  "\n[Delivery]\nDiscard=yes\n\n[AutoProcess]\nModule=\"m.so\"\n");
}

TEST_F(UserControlTest, WriterKeepsTheStoredSpellingAndFollowsNoLink)
{
    ControlFileSettings s;
    s.forwardTo = "x@dom1.test";
    // The mailbox may hold the file in another case. Writing a second one as NQT.CTL would leave
    // two files that disagree, so the stored name has to be kept.
    WriteText(dir + "nqt.ctl", "old");
    ASSERT_TRUE(WriteControlFile(dir, s));
    EXPECT_FALSE(fs::exists(dir + "NQT.CTL"));
    EXPECT_EQ(testfiles::ReadFile(dir + "nqt.ctl"), ControlFileText(s));
    // The old file was made with the default mode; after the write it must be readable by its
    // owner alone.
    EXPECT_EQ(ModeOf(dir + "nqt.ctl"), 0600u);
    // Deleting has to find the lower-case spelling as well, though no name is passed.
    ASSERT_TRUE(DeleteControlFile(dir));
    EXPECT_FALSE(fs::exists(dir + "nqt.ctl"));

    // A symlink in its place is replaced; its target stays as it was.
    WriteText(R + "/target", "untouched");
    // Opening this path for writing would follow the link and empty the target. The write must put
    // a regular file in place of the link instead.
    fs::create_symlink(R + "/target", dir + "NQT.CTL");
    ASSERT_TRUE(WriteControlFile(dir, s));
    EXPECT_FALSE(fs::is_symlink(dir + "NQT.CTL"));
    EXPECT_EQ(testfiles::ReadFile(R + "/target"), "untouched");
    EXPECT_EQ(Ctl(), ControlFileText(s));
}

// Hand-written files as the editor opens them.
TEST_F(UserControlTest, ReaderTakesKeysByPrefixInOrder)
{
    // Each text is read by the editor's reader alone, and the check sees the values as the dialog
    // would show them.
    struct Case {
        const char* name;
        const char* text;
        std::function<void(const UserControlDialogValues&)> expect;
    };
    const Case cases[] = {
        {"the later header wins", "[autoreply]\nSubject=a\n[AUTOFORWARD]\nForwardTo=b\n",
         [](const auto& v) {
             // The last header decides the mode, but the keys of both sections are kept, so the
             // reply subject survives in a forward file.
             EXPECT_EQ(v.settings.mode, 1);
             EXPECT_EQ(v.settings.replySubject, "a");
             EXPECT_EQ(v.settings.forwardTo, "b");
         }},
        {"[Delivery] alone", "[Delivery]\nDiscard=no\n",
         [](const auto& v) {
             // Without a mode header the forward mode applies. "Enable" follows from the file
             // being there, not from a section in it.
             EXPECT_TRUE(v.enable);
             EXPECT_EQ(v.settings.mode, 1);
             EXPECT_EQ(v.settings.forwardTo, "");
             EXPECT_TRUE(v.settings.keepCopy);
         }},
        {"separators, case, leading blanks, CRLF",
         "   SUBJECT  = =  Out of office\r\nreplyfrom me@x\r\n[autoreply]\r\nDISCARD = YES\r\n",
         [](const auto& v) {
             // Keys count before their header: both reply lines stand above [autoreply]. For
             // "SUBJECT  = =  Out of office" the blanks and equals signs after the key are all
             // skipped, while the blanks inside the text stay. A blank alone can also separate key
             // and value.
             EXPECT_EQ(v.settings.mode, 2);
             EXPECT_EQ(v.settings.replySubject, "Out of office");
             EXPECT_EQ(v.settings.replyFrom, "me@x");
             EXPECT_FALSE(v.settings.keepCopy);
         }},
        {"forward from empty", "ForwardFrom=\n", [](const auto& v) { EXPECT_EQ(v.settings.forwardFromChoice, 0); }},
        {"forward from the sender", "ForwardFrom=*\n",
         [](const auto& v) { EXPECT_EQ(v.settings.forwardFromChoice, 1); }},
        {"forward from one blank", "ForwardFrom= \n",
         [](const auto& v) { EXPECT_EQ(v.settings.forwardFromChoice, 2); }},
        {"forward from blank-separated address", "forwardfrom  ==  bounce@x\n",
         [](const auto& v) {
             // A run of blanks and equals signs is skipped when an address follows. Only a single
             // blank after the sign, with nothing behind it, is choice 2.
             EXPECT_EQ(v.settings.forwardFromChoice, 3);
             EXPECT_EQ(v.settings.forwardFrom, "bounce@x");
         }},
        {"yes values and the size",
         "echomessage=Yes\ndeleteheader=yes\nrecordreplies=YES\ncopyreplies=no\ndatadiscard=yes\ndatasize=512\n",
         [](const auto& v) {
             EXPECT_TRUE(v.settings.echoMessage && v.settings.deleteHeader && v.settings.recordReplies);
             EXPECT_FALSE(v.settings.copyReplies);
             // The limit has no key of its own; the datasize line is what ticks it.
             EXPECT_TRUE(v.settings.dataDiscard && v.settings.sizeLimit);
             EXPECT_EQ(v.dataSize, "512");
         }},
        {"sizes out of range as the agent takes them", "datasize=99999999999\n",
         [](const auto& v) { EXPECT_EQ(v.dataSize, "2147483647"); }},
        {"negative size", "datasize=-4\n", [](const auto& v) { EXPECT_EQ(v.dataSize, "0"); }},
        {"keys the dialog lacks are dropped",
         "forwardsubject=n\nrecordforward=r@x\necho=yes\ncharset=utf-8\nsubject\nmodule=\"m.so\" arg\n",
         [](const auto& v) {
             // Neither "forwardsubject=n" nor a bare "subject" gives a subject, so a key counts
             // only at the start of the line and only with a value. "echo" is too short to pass
             // for echomessage.
             EXPECT_EQ(v.settings.replySubject, "");
             EXPECT_FALSE(v.settings.echoMessage);
             EXPECT_EQ(v.settings.module, "\"m.so\" arg");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(dir + "NQT.CTL", c.text);
        UserControlDialogValues v;
        ASSERT_TRUE(ReadControlFileValues(dir, &v));
        EXPECT_TRUE(v.enable);
        c.expect(v);
    }
    // With the file gone the reader must return false and leave "Enable" cleared, which is how the
    // dialog starts for an account with no mail control.
    fs::remove(dir + "NQT.CTL");
    UserControlDialogValues none;
    EXPECT_FALSE(ReadControlFileValues(dir, &none));
    EXPECT_FALSE(none.enable);
}

TEST_F(UserControlTest, EnableTable)
{
    struct Case {
        const char* name;
        std::function<void(UserControlDialogValues&)> set;
        UserControlEnables expected;
    };
    // The controls that are on in both modes once "Enable" is ticked. Each expected result below
    // is this set plus those of the mode plus those opened by a tick; anything not named must be
    // off.
    UserControlEnables common;
    common.modes = common.keepCopy = common.addIn = true;
    UserControlEnables reply = common;
    reply.reply = reply.replyFiles = reply.echoMessage = reply.recordReplies = true;
    UserControlEnables forward = common;
    forward.forwardTo = forward.forwardFrom = forward.dataDiscard = true;
    // Takes the base set by value, so changing it for one case leaves reply and forward as they
    // are for the others.
    auto with = [](UserControlEnables e, std::function<void(UserControlEnables&)> f) {
        f(e);
        return e;
    };
    // A control under a tick is on only if every tick above it is on. The size field is two deep:
    // the limit alone opens nothing, discard alone opens the limit, and both open the size. Ticks
    // left over from the other mode must not count.
    const Case cases[] = {
        {"not enabled",
         [](auto& v) {
             v.enable = false;
             v.settings.mode = 2;
             v.settings.echoMessage = true;
         },
         {}},
        {"reply", [](auto& v) { v.settings.mode = 2; }, reply},
        {"reply, attach",
         [](auto& v) {
             v.settings.mode = 2;
             v.settings.echoMessage = true;
         },
         with(reply, [](auto& e) { e.deleteHeader = true; })},
        {"reply, record",
         [](auto& v) {
             v.settings.mode = 2;
             v.settings.recordReplies = true;
         },
         with(reply, [](auto& e) { e.copyReplies = true; })},
        {"reply ignores forward ticks",
         [](auto& v) {
             v.settings.mode = 2;
             v.settings.dataDiscard = v.settings.sizeLimit = true;
             v.settings.forwardFromChoice = 3;
         },
         reply},
        {"forward", [](auto&) {}, forward},
        {"forward, send to", [](auto& v) { v.settings.forwardFromChoice = 3; },
         with(forward, [](auto& e) { e.sendTo = true; })},
        {"forward, size limit alone", [](auto& v) { v.settings.sizeLimit = true; }, forward},
        {"forward, discard", [](auto& v) { v.settings.dataDiscard = true; },
         with(forward, [](auto& e) { e.sizeLimit = true; })},
        {"forward, discard and size", [](auto& v) { v.settings.dataDiscard = v.settings.sizeLimit = true; },
         with(forward, [](auto& e) { e.sizeLimit = e.dataSize = true; })},
        {"forward ignores reply ticks", [](auto& v) { v.settings.echoMessage = v.settings.recordReplies = true; },
         forward},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserControlDialogValues v;
        // Set before the case's own changes, so that only the "not enabled" case clears it.
        v.enable = true;
        c.set(v);
        EXPECT_TRUE(UpdateControls(v) == c.expected);
    }
}

// A refused OK keeps the dialog open (the next script runs) and writes
// nothing; Cancel after it leaves the file as it was.
TEST_F(UserControlTest, OkRefusesControlCharactersAndSizesOutOfRange)
{
    struct Case {
        const char* name;
        std::function<void(UserControlDialogValues&)> set;
        const char* box;
    };
    // For the long address, "ForwardTo=" takes 10 characters: 245 more make a line of 255, while
    // the 246 used here make 256 and are refused.
    const Case cases[] = {
        {"line break in the subject",
         [](auto& v) {
             v.settings.mode = 2;
             // Written as it stands, the break would end the Subject line and the rest would be
             // read as a ForwardTo key of its own.
             v.settings.replySubject = "a\nForwardTo=x";
         },
         "Enter no control characters."},
        {"tab in the forward address", [](auto& v) { v.settings.forwardTo = "a\tb"; }, "Enter no control characters."},
        {"escape in the send-to address",
         [](auto& v) {
             v.settings.forwardFromChoice = 3;
             v.settings.forwardFrom = "a\x1b";
         },
         "Enter no control characters."},
        {"DEL in the module", [](auto& v) { v.settings.module = "\"m.so\"\x7f"; }, "Enter no control characters."},
        {"a line too long for the reader", [](auto& v) { v.settings.forwardTo = std::string(246, 'a'); },
         "Enter no more than 245 characters."},
        {"size beyond the signed range",
         [](auto& v) {
             // Both ticks are needed in the size cases; with either of them off the size is not
             // written and so not checked.
             v.settings.dataDiscard = v.settings.sizeLimit = true;
             v.dataSize = "2147483648";
         },
         "Enter a number from 0 to 2147483647."},
        {"size not a number",
         [](auto& v) {
             v.settings.dataDiscard = v.settings.sizeLimit = true;
             // The reader turns a negative size in a file into 0, but the dialog refuses one that
             // is typed.
             v.dataSize = "-1";
         },
         "Enter a number from 0 to 2147483647."},
        {"empty size",
         [](auto& v) {
             v.settings.dataDiscard = v.settings.sizeLimit = true;
             v.dataSize = "";
         },
         "Enter a number from 0 to 2147483647."},
    };
    // This text lacks the ForwardFrom and [Delivery] lines that the writer adds. Saving it again,
    // even with the same settings, would therefore change it and be noticed.
    WriteText(dir + "NQT.CTL", "[autoforward]\nForwardTo=keep@x\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearBoxes();
        // The counter and the boxes pile up in the fixture, so both are reset for each case.
        dialog.checksRefused = 0;
        // Two scripts for one opening: the first presses OK and is refused, the second cancels.
        // Without the second the dialog would have nothing left to run after the refusal.
        Answer(c.set);
        dialog.answers.push_back([](auto&, const auto&) { return false; });
        Open();
        EXPECT_EQ(dialog.checksRefused, 1);
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
        EXPECT_EQ(Ctl(), "[autoforward]\nForwardTo=keep@x\n");
    }
    // What is not written is not checked: a stale size with the limit off,
    // a control character in a field of the other mode.
    ClearBoxes();
    // Opened over the kept file, so the mode is forward and the address is keep@x. The limit stays
    // off, which makes "junk" harmless, and the tab sits in a reply field.
    Answer([](auto& v) {
        v.settings.dataDiscard = true;
        v.dataSize = "junk";
        v.settings.replySubject = "a\tb";
    });
    Open();
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Ctl(), "[autoforward]\nForwardTo=keep@x\nForwardFrom=\nDataDiscard=yes\n\n[Delivery]\nDiscard=no\n");
}

TEST_F(UserControlTest, CommandWritesDeletesAndSetsTheRow)
{
    // No file: "Enable" cleared, the defaults shown.
    Answer([](auto& v) {
        v.enable = true;
        v.settings.mode = 2;
        v.settings.replySubject = "Away";
        // Recording and copying are both ticked to keep the NOREPLY.TXT question away; a test
        // below covers the question itself.
        v.settings.recordReplies = v.settings.copyReplies = true;
    });
    Open();
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0].account, "bob");
    EXPECT_EQ(dialog.shown[0].mailDir, dir);
    // The fake keeps the values as they were before the script changed them, so "Enable" is still
    // off here although the script ticks it.
    EXPECT_FALSE(dialog.shown[0].enable);
    EXPECT_EQ(dialog.shown[0].settings.mode, 1);
    EXPECT_EQ(Ctl(), "[autoreply]\nSubject=Away\nRecordReplies=yes\nCopyReplies=yes\n\n[Delivery]\nDiscard=no\n");
    // The row holds 2 for reply, 1 for forward and 0 for no control file, and it must follow what
    // was written.
    EXPECT_EQ(s.doc.rows[0].mailControl, 2);
    EXPECT_EQ(ui.refreshedRows, std::vector<int>{0});
    EXPECT_EQ(Boxes(), std::vector<std::string>{}); // copy replies on: no question

    // The next opening shows what was written; Cancel changes nothing.
    dialog.answers.push_back([](auto& v, const auto&) {
        // Had Cancel been taken for OK, this change would have deleted the file.
        v.enable = false;
        return false;
    });
    Open();
    EXPECT_TRUE(dialog.shown[1].enable);
    EXPECT_EQ(dialog.shown[1].settings.replySubject, "Away");
    EXPECT_TRUE(fs::exists(dir + "NQT.CTL"));
    EXPECT_EQ(ui.refreshedRows.size(), 1u);

    // A text typed in the editor is replaced by the dialog's settings.
    WriteText(dir + "NQT.CTL", "[autoforward]\nForwardTo=a@x\nrecorddate=yes\n");
    Answer([](auto& v) { v.settings.forwardTo = "b@x"; });
    Open();
    EXPECT_EQ(Ctl(), "[autoforward]\nForwardTo=b@x\nForwardFrom=\n\n[Delivery]\nDiscard=no\n");
    EXPECT_EQ(s.doc.rows[0].mailControl, 1);

    // "Enable" cleared deletes the file in every spelling.
    WriteText(dir + "nqt.ctl", "twin");
    Answer([](auto& v) { v.enable = false; });
    Open();
    EXPECT_FALSE(fs::exists(dir + "NQT.CTL"));
    EXPECT_FALSE(fs::exists(dir + "nqt.ctl"));
    EXPECT_EQ(s.doc.rows[0].mailControl, 0);
    // Three accepted openings refreshed row 0 once each; the cancelled one added nothing.
    EXPECT_EQ(ui.refreshedRows, (std::vector<int>{0, 0, 0}));
}

TEST_F(UserControlTest, ReplyWithoutCopyAsksToEmptyNoReply)
{
    // Both answers must write the control file; they differ only in what becomes of NOREPLY.TXT.
    for (int answer : {IDNO, IDYES}) {
        WriteText(dir + "NOREPLY.TXT", "dave@dom2.test\n");
        // A new port gives the answer for this round and drops the boxes of the last one, so the
        // count of one below holds in both.
        port = RecordingMessagePort(answer);
        Answer([](auto& v) {
            v.enable = true;
            v.settings.mode = 2;
        });
        Open();
        ASSERT_EQ(port.boxes().size(), 1u);
        EXPECT_EQ(port.boxes()[0].text, "Does it make noreply.txt empty?");
        EXPECT_EQ(port.boxes()[0].caption, "nqt.ctl");
        EXPECT_EQ(port.boxes()[0].type, MB_YESNO);
        // Yes removes the file instead of leaving it with no content.
        EXPECT_EQ(fs::exists(dir + "NOREPLY.TXT"), answer == IDNO);
        EXPECT_EQ(Ctl(), "[autoreply]\n\n[Delivery]\nDiscard=no\n");
    }
}

// A control file that cannot be replaced or removed: its path and the
// error are shown, the row and the files stay as they were.
TEST_F(UserControlTest, FailedWriteOrDeleteChangesNothing)
{
    // A directory under the control file's name can be neither replaced by a file nor deleted as
    // one. This makes both operations fail even for a test run as root, which permission bits
    // would not stop.
    fs::create_directory(dir + "NQT.CTL");
    WriteText(dir + "NOREPLY.TXT", "dave@dom2.test\n");
    // Starts at 1 because success would give 2 when enabled and 0 when not, so a wrong update
    // shows in both rounds.
    s.doc.rows[0].mailControl = 1;
    for (bool enable : {true, false}) {
        SCOPED_TRACE(enable);
        ClearBoxes();
        Answer([enable](auto& v) {
            v.enable = enable;
            // Reply without copying would raise the NOREPLY.TXT question after a good write. The
            // single box below thus also proves that a failed write never gets that far.
            v.settings.mode = 2;
        });
        Open();
        std::vector<std::string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        // rfind with position 0 looks only at the start, so the box must begin with the full path
        // and a line break. The text of the error is left open and only its closing bracket is
        // looked for.
        EXPECT_EQ(boxes[0].rfind(dir + "NQT.CTL\n", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(")"), std::string::npos) << boxes[0];
        EXPECT_EQ(Captions(), std::vector<std::string>{"Mail Control(NQT.CTL)"});
        EXPECT_TRUE(fs::is_directory(dir + "NQT.CTL"));
        EXPECT_TRUE(fs::exists(dir + "NOREPLY.TXT"));
        EXPECT_EQ(s.doc.rows[0].mailControl, 1);
        EXPECT_TRUE(ui.refreshedRows.empty());
    }
}

TEST_F(UserControlTest, CommandStopsWithoutDomainRowOrMailbox)
{
    Select("dom1.test", "");
    // Called directly, not through the command table that Open uses. With no domain selected it
    // must stop at the box.
    OnEditUserControl(s);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Select domain."});
    Select("dom1.test");
    ui.selectedRows = {};
    // Not cleared again before the mailbox box is checked below, so that check also proves that an
    // empty selection shows no box.
    ClearBoxes();
    Open();
    EXPECT_TRUE(dialog.shown.empty());

    // Made with no home directory and without CreateMailDirectory, so there is no mailbox path to
    // work in.
    ASSERT_EQ(AddWinUser(nullptr, "", "", "nohome", "pw", nullptr), 0u);
    CAccountRecord row;
    row.kind = kKindUser;
    row.name = "nohome";
    s.doc.AppendRow(row);
    // The first index counts, not the lowest: 1 is the new row. Bob's row comes second and has a
    // mailbox, so the box proves he was not used instead.
    ui.selectedRows = {1, 0};
    Open();
    EXPECT_TRUE(dialog.shown.empty());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"The account has no mailbox directory."});

    // The last level of the mailbox is made before the dialog opens.
    fs::remove_all(dir);
    ui.selectedRows = {0, 1};
    dialog.answers.push_back([](auto&, const auto&) { return false; });
    Open();
    // One dialog in the whole test: none of the refused commands above opened it.
    EXPECT_EQ(dialog.shown.size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir));
}

// Adds a program that stands in for the text editor and writes down its arguments, so the file
// buttons can be tested without a screen.
class UserControlFilesTest : public UserControlTest {
protected:
    void SetUp() override
    {
        UserControlTest::SetUp();
        fs::create_directories(R + "/bin");
        ASSERT_TRUE(testrecorder::WriteArgvRecorder(R + "/bin/visual"));
        out_ = R + "/argv";
        // The environment is how the recorder learns where to write and how the code under test
        // finds the editor. It belongs to the whole process, so TearDown has to clear it or later
        // tests would start the recorder too.
        setenv("ZOV_TEST_OUT", out_.c_str(), 1);
        setenv("VISUAL", (R + "/bin/visual").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VISUAL");
        unsetenv("ZOV_TEST_OUT");
        UserControlTest::TearDown();
    }
    // Waits for the recorder's output because the editor runs as a separate process. One argument
    // comes back per line; if nothing appears in time the expectation fails and the list is empty.
    std::vector<std::string> Launched()
    {
        EXPECT_TRUE(testfiles::WaitFor([&] { return fs::exists(out_); })) << "the editor did not run";
        std::ifstream in(out_);
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) {
            args.push_back(line);
        }
        // Removed so that the next wait can't be met by the output of this launch.
        fs::remove(out_);
        return args;
    }
    std::string out_;
};

TEST_F(UserControlFilesTest, ButtonsOpenTheReplyFilesCreatingMissingOnes)
{
    // Stored in lower case on purpose: the button must open this file with its content, not create
    // an upper-case one beside it.
    WriteText(dir + "noreply.txt", "dave@dom2.test\n");
    struct Case {
        std::function<void(const UserControlActions&)> press;
        const char* opened;
        const char* content;
    };
    const Case cases[] = {
        {[](const auto& a) { a.editControlFile(); }, "NQT.CTL", ""},
        {[](const auto& a) { a.editBody(); }, "AUTORPLY.TXT", ""},
        {[](const auto& a) { a.editNoReply(); }, "noreply.txt", "dave@dom2.test\n"},
        {[](const auto& a) { a.viewReplied(); }, "REPLIED.TXT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        std::vector<std::string> launched;
        // The button is pressed from inside the script, while the dialog is open. Capturing by
        // reference is fine because Open runs the script before this round of the loop ends.
        dialog.answers.push_back([&](auto&, const UserControlActions& a) {
            c.press(a);
            launched = Launched();
            // Cancel discards the settings but not the files that the buttons made.
            return false;
        });
        Open();
        EXPECT_EQ(launched, std::vector<std::string>{dir + c.opened});
        EXPECT_EQ(testfiles::ReadFile(dir + c.opened), c.content);
        // Content marks the file that was there before, which keeps the 0644 it got from WriteText
        // under a umask of 022. The created ones are empty and get 0600.
        EXPECT_EQ(ModeOf(dir + c.opened), c.content[0] ? 0644u : 0600u);
    }
    EXPECT_FALSE(fs::exists(dir + "NOREPLY.TXT"));
    // "Edit NQT.CTL" made the file: the next opening has "Enable" ticked.
    dialog.answers.push_back([](auto&, const auto&) { return false; });
    Open();
    EXPECT_TRUE(dialog.shown.back().enable);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(UserControlTest, SelectTakesABareModuleOfTheModulesDirectory)
{
    // Used as a prefix for names below, so it ends with a slash.
    const std::string modules = ZovPath(kAddInModulesDir);
    fs::create_directories(modules);
    WriteText(modules + "sample.so", "");
    WriteText(modules + ".hidden.so", "");
    WriteText(R + "/elsewhere.so", "");
    // The link lies in the modules directory but its file doesn't, so a check of the path's text
    // alone would accept it.
    fs::create_symlink(R + "/elsewhere.so", modules + "link.so");
    struct Case {
        // Nothing here means that the file dialog was cancelled, which must give no field and no
        // box. A refused choice gives no field either, so the box flag tells the two apart.
        std::optional<std::string> chosen;
        std::optional<std::string> field; // nothing: refused or cancelled
        bool box;
    };
    // The second path takes a detour through ".." but ends in the modules directory, so it is
    // accepted. The field gets the bare name in quotes, the form written after Module=.
    const Case cases[] = {
        {modules + "sample.so", "\"sample.so\"", false},
        {modules + "../modules/sample.so", "\"sample.so\"", false},
        {R + "/elsewhere.so", std::nullopt, true},
        {modules + "link.so", std::nullopt, true},    // a link to a file elsewhere
        {modules + ".hidden.so", std::nullopt, true}, // a name the agent does not load
        {std::nullopt, std::nullopt, false},          // cancelled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.value_or("cancel"));
        ClearBoxes();
        ui.fileAnswers = {c.chosen};
        EXPECT_EQ(SelectAddInModule(ui), c.field);
        EXPECT_EQ(Boxes(),
                  c.box ? std::vector<std::string>{"Select a module of " + modules} : std::vector<std::string>{});
        if (c.box) {
            EXPECT_EQ(Captions(), std::vector<std::string>{"Add-in auto process"});
        }
    }
    // Looks at the request of the first case, as the request doesn't depend on what is chosen.
    const FileDialogRequest& request = ui.fileRequests.front();
    EXPECT_EQ(request.title, "Add-in auto process");
    EXPECT_EQ(request.directory, modules);
    EXPECT_EQ(request.filters, (std::vector<std::string>{"DLL Files (*.dll) (*.so)", "All Files (*.*)"}));
    EXPECT_FALSE(request.save);
}

} // namespace
