// The Journal of a request: its header and recipient file, and the exact
// answer to each kind of command line, echo rules and limits included.
#include "delivery/lists/requests/tests/requesttest.h"

namespace lrtest {
namespace {

// Sends request messages to a list and compares the resulting Journal, mostly as exact text.
// JournalTest puts two members on the list so that joins and leaves can meet existing ones; the
// tests then change list settings, senders or bodies and read the Journal and recipient file of
// the latest request. Journal texts use LF here, since JournalBody strips the CRs. The help text
// below is shared by the tests and stops before its last line, which names the postmaster or the
// moderator.
const std::string kHelp = "\n"
                          "This mailing list processor understands the following commands:\n\n"
                          "HELP\nProduces this message\n\n"
                          "JOIN [listname [address]]\nSubscribe to mailing list\n\n"
                          "LEAVE [listname [address]]\nUnsubscribe from mailing list\n\n"
                          "STOP\nStop processing commands (eg to avoid processing your signature)\n\n"
                          "SUBSCRIBE [listname [address]]\nSubscribe to mailing list\n\n"
                          "UNSUBSCRIBE [listname [address]]\nUnsubscribe from mailing list\n\n"
                          "LIST\nRequires a member list(moderator only).\n\n"
                          "Commands should be placed in the body of the mail message.\n\n"
                          "If you have problems with this mailing list processor, you\n";

class JournalTest : public RequestTest {
protected:
    // The base SetUp comes first: it makes the private root and the list whose Members key
    // receives these two. One member has a display name, so matching by address is tested as well.
    void SetUp() override
    {
        RequestTest::SetUp();
        AddMember("team", "carl@a.example");
        AddMember("team", "Dora <dora@b.example>");
    }
};

TEST_F(JournalTest, HeaderAndRecipientFile)
{
    ASSERT_EQ(Request("HELP\n", "<ann@a.example>"), ListHandOff::Distributed);
    std::string text = std::regex_replace(ReadFile(JournalPath()), std::regex("\r\nDate: [^\r\n]+\r\n"),
                                          "\r\nDate: *\r\n");
    // Only the part before the first echoed command is compared, which keeps this test apart from
    // the wording of the help text.
    EXPECT_EQ(text.substr(0, text.find("\r\n\r\n> HELP")),
              Crlf("Subject: Journal\nFrom: team-request@a.example\nTo: ann@a.example\n"
                   "Message-Id: <Btag1@mail.a.example>\nDate: *\n\n"
                   "Welcome to the ZOV Mailing List Server at a.example.\n"));
    // With BounceAction unset the return path is empty, so a failed delivery of the Journal has no
    // address to report to.
    EXPECT_EQ(ReadFile(JournalPath(".RCP")),
              "Message-ID: <Btag1@mail.a.example>\nReturn-path: \nRecipient: ann@a.example\n");
    EXPECT_EQ(EntryFiles(), (std::vector<std::string>{"Btag1-L000.MSG", "Btag1-L000.RCP"}));

    // BounceAction 1 keeps the requester as return path, 2 takes BouncesTo;
    // a domain list's Journal comes from its own request address.
    MakeList("crew@a.example");
    SetNumber("crew@a.example", "BounceAction", 2);
    SetText("crew@a.example", "BouncesTo", "owner@a.example");
    // The list key is passed as well as the recipient, because Request falls back to team
    // otherwise.
    Request("HELP\n", "bob@b.example", "crew-request@a.example", "crew@a.example");
    EXPECT_NE(ReadFile(JournalPath()).find("\r\nFrom: crew-request@a.example\r\nTo: bob@b.example\r\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(JournalPath(".RCP")),
              "Message-ID: <Btag2@mail.a.example>\nReturn-path: owner@a.example\nRecipient: bob@b.example\n");
    SetNumber("team", "BounceAction", 1);
    Request("HELP\n");
    EXPECT_EQ(ReadFile(JournalPath(".RCP")),
              "Message-ID: <Btag3@mail.a.example>\nReturn-path: ann@a.example\nRecipient: ann@a.example\n");
}

TEST_F(JournalTest, CommandLinesGiveTheirTexts)
{
    // "JOIN team " has 10 characters, so the line is 10000 long; the Journal shows the first 255
    // and goes on with the next line.
    const std::string longLine = "JOIN team " + std::string(9990, 'x');
    struct Case {
        const char* name;
        std::string body;
        std::string journal; // after the welcome lines and the echoed empty line
    };
    // The cases run in this order against one registry, so an entry left by one is seen by those
    // after it. The NUL case gives its length, 24, because a plain literal would end at the NUL.
    // The control character is written in two literals, since the b after it would otherwise be
    // read as a further hex digit.
    const Case cases[] = {
        {"lower-case help", "help\n", "> help\n" + kHelp + "may obtain help from a human by mailing postmaster@a.example\n.\n"},
        {"short lines are echoed, not run", "--\nab\nabc\n", "--\nab\nabc\n.\n"},
        {"stop ends the commands", "STOP\nHELP\n-- \nsig\n", "> STOP\nEnd of commands detected\n.\n"},
        {"unknown word", "FROB this\n", "> FROB this\n\nCommand FROB not recognised\n\n.\n"},
        {"tab is no blank", "JOIN\tteam\n", "> JOIN?team\n\nCommand JOIN?team not recognised\n\n.\n"},
        {"quoted join", "> JOIN\n", "> > JOIN\n\nCommand > not recognised\n\n.\n"},
        {"list from a member", "LIST\n", "> LIST\n\nLIST command is moderator only.\n\n.\n"},
        {"join a member", "SUBSCRIBE team CARL@a.example\n",
         "> SUBSCRIBE team CARL@a.example\n'CARL@a.example' is already a member of the team mailing list.\n\n.\n"},
        {"join a named member", "JOIN team dora@b.example\n",
         "> JOIN team dora@b.example\n'dora@b.example' is already a member of the team mailing list.\n\n.\n"},
        {"join without list", "JOIN sales\n", "> JOIN sales\n\nThere is no mailing list called sales.\n\n.\n"},
        {"leave without list", "LEAVE sales x@a.example\n",
         "> LEAVE sales x@a.example\n\nThere is no mailing list called sales.\n\n.\n"},
        {"leave a non-member", "UNSUBSCRIBE team zed@a.example\n",
         "> UNSUBSCRIBE team zed@a.example\n'zed@a.example' is not a member of the 'team' mailing list.\n\n.\n"},
        {"join without at", "JOIN team nobody\n",
         "> JOIN team nobody\n\nIt found an invalid character in address 'nobody'.\n\n.\n"},
        {"join with a blank in the domain", "JOIN team a@b c.example\n",
         "> JOIN team a@b c.example\n\nIt found an invalid character in address 'a@b c.example'.\n\n.\n"},
        {"control character", "JOIN team a\x01" "b@a.example\n",
         "> JOIN team a?b@a.example\n\nIt found an invalid character in address 'a?b@a.example'.\n\n.\n"},
        {"nul inside the line", std::string("JOIN team a\0b@a.example\n", 24),
         "> JOIN team a?b@a.example\n\nIt found an invalid character in address 'a?b@a.example'.\n\n.\n"},
        {"a line over 255 characters is shown cut, not run", longLine + "\nHELP x\n",
         "> " + longLine.substr(0, 255) + "\n> HELP x\n" + kHelp +
             "may obtain help from a human by mailing postmaster@a.example\n.\n"},
        {"blanks after the list word name no address", "JOIN team  \n",
         "> JOIN team  \n\nYour request to added 'ann@a.example' to the team list\n"
         "has been sent to 'ann@a.example' for confirmation.\n\n.\n"},
        {"join oneself asks for confirmation", "JOIN\n",
         "> JOIN\n\nYour request to added 'ann@a.example' to the team list\n"
         "has been sent to 'ann@a.example' for confirmation.\n\n.\n"},
    };
    // Each case is a request of its own with a new tag, so JournalBody reads that case's Journal
    // and not an earlier one.
    for (const Case& c : cases) {
        ASSERT_EQ(Request(c.body), ListHandOff::Distributed) << c.name;
        EXPECT_EQ(JournalBody(), "\n" + c.journal) << c.name;
    }
    // Nothing but the one confirmation changed the registry.
    EXPECT_EQ(Members("team"), (std::vector<std::string>{"carl@a.example", "Dora <dora@b.example>"}));
    // Two cases ask to add ann to team; the second finds the first still waiting, so a single
    // entry remains although both Journals announce a confirmation.
    EXPECT_EQ(PendingTokens().size(), 1u);
}

TEST_F(JournalTest, ModeratorSignsHelpAndGetsTheMemberList)
{
    SetText("team", "Moderator", "mod@a.example");
    Request("HELP\n");
    EXPECT_EQ(JournalBody(), "\n> HELP\n" + kHelp + "may obtain help from a human by mailing mod@a.example\n.\n");
    // A member starting with a dot is listed with a second dot in front, as a line with a lone dot
    // ends the message.
    AddMember("team", ".dot@a.example");
    // The sender's capitals still match the moderator's address, and the Journal goes to the
    // spelling the sender used.
    Request("LIST\n", "MOD@a.example");
    EXPECT_EQ(JournalBody(), "\n> LIST\n\nThe list of 'team@a.example'.\n\n"
                             "..dot@a.example\ncarl@a.example\nDora <dora@b.example>\n\nIt was 3 in amount.\n.\n");
    EXPECT_EQ(ReadFile(JournalPath(".RCP")).substr(ReadFile(JournalPath(".RCP")).find("Recipient:")),
              "Recipient: MOD@a.example\n");
}

TEST_F(JournalTest, LimitsEndTheCommandsAsStopDoes)
{
    std::string hundred;
    for (int i = 0; i < 100; ++i) {
        hundred += "FROB\n";
    }
    // HELP is command 101. The limit ends the run with the same closing line as STOP, and HELP is
    // neither echoed nor answered.
    Request(hundred + "HELP\n");
    std::string body = JournalBody();
    EXPECT_TRUE(body.ends_with("> FROB\n\nCommand FROB not recognised\n\nEnd of commands detected\n.\n")) << body;
    EXPECT_EQ(body.find("HELP"), std::string::npos);

    std::string shortLines;
    for (int i = 0; i < 10000; ++i) {
        shortLines += "--\n";
    }
    Request(shortLines + "HELP\n");
    body = JournalBody();
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 1 + 10000 + 2);
    EXPECT_TRUE(body.ends_with("--\nEnd of commands detected\n.\n"));
}

TEST_F(JournalTest, NoReplyRunsTheCommandsWithoutJournal)
{
    SetNumber("team", "NoReply", 1);
    ASSERT_EQ(Request("JOIN team bob@b.example\n"), ListHandOff::Distributed);
    // The approval request is still written and the entry still waits; only the two L000 files are
    // absent.
    EXPECT_EQ(EntryFiles(), (std::vector<std::string>{"Btag1-T0001.MSG", "Btag1-T0001.RCP"}));
    EXPECT_EQ(PendingTokens().size(), 1u);
}

TEST_F(JournalTest, NoJournalToAnEmptySenderOrARequestAddress)
{
    // An empty sender marks automatic mail such as bounces, and there is nobody to answer.
    Request("HELP\n", "<>");
    EXPECT_TRUE(EntryFiles().empty());
    // A Journal sent to a request address would come back as a new request, and one sent to the
    // list address would go to the list.
    Request("HELP\n", "team-request@a.example");
    EXPECT_TRUE(EntryFiles().empty());
    Request("HELP\n", "<team@a.example>");
    EXPECT_TRUE(EntryFiles().empty());
}

} // namespace
} // namespace lrtest
