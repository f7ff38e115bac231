// Requests to a list's request address end to end: the Journal reaches
// the requester's mailbox with the exact answers, ending in "."; NoReply
// sends none; a JOIN or LEAVE changes the list only when its token comes
// back by mail, through the moderator first for a moderated list.
#include "tests/lists/tests/lists-e2e.h"

#include <regex>

namespace {

using namespace listse2e;

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb". A CR already in the text is not looked
// for: "\r\n" would come out as "\r\r\n", so callers pass text with bare LF line ends.
std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// The answer to HELP up to the middle of its last sentence. The rest names the list's moderator,
// so the test appends it; the leading "\n" is the blank line after the echoed command.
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

// Tells the agent's mails apart by mailbox file name: the queue entry's base, then the kind. Each
// request therefore needs its own base within a test, or the counts and lookups would mix the
// answers of two requests.
class RequestE2ETest : public ListsE2ETest {
protected:
    // A request from `sender` to the request address of `list` with `body`
    // (LF lines), queued as the receiver writes it.
    void Request(const std::string& base, const std::string& sender, const std::string& list, const std::string& body)
    {
        // The same address serves as envelope recipient and as the To of the post. The empty
        // argument is the place for extra header lines, of which a request has none.
        const std::string to = list + "-request@" + kListDomain;
        Queue(base, sender, {to}, Post(base, sender, to, "", Crlf(body)));
    }
    // The mail of `user` made from the entry `base` with `kind` after it
    // ("-L" Journals, "-T" confirmation requests).
    std::vector<Mail> MailOf(const std::string& user, const std::string& base, const char* kind)
    {
        // The paths follow the order of the file names. The result is empty when nothing matches,
        // so a caller that takes [0] must first have waited for the file or checked the size.
        std::vector<std::string> paths;
        for (const std::string& f : Files(Inbox(user))) {
            // rfind with position 0 can match only at the start of the name, which makes this a
            // prefix test.
            if (f.rfind(base + kind, 0) == 0) {
                paths.push_back(Inbox(user) + f);
            }
        }
        return Parse(paths, true);
    }
    // Counts by name alone, without opening or parsing a file, which suits the wait conditions
    // that call it again and again while the agent is delivering.
    std::size_t CountOf(const std::string& user, const std::string& base, const char* kind)
    {
        std::size_t n = 0;
        for (const std::string& f : Files(Inbox(user))) {
            n += f.rfind(base + kind, 0) == 0;
        }
        return n;
    }
    // The token a confirmation request asks to send back.
    static std::string TokenOf(const Mail& m)
    {
        // The CR LF on both sides makes the token line stand alone, and exactly 32 lowercase hex
        // digits are taken. Without a match the returned text names the mail; sent back as a token
        // it confirms nothing, so the test fails with the path in its output.
        std::smatch match;
        if (!std::regex_search(m.body, match, std::regex("\r\nCONFIRM ([0-9a-f]{32})\r\n"))) {
            return "<no token in " + m.path + ">";
        }
        return match[1];
    }
    // Ends its lines in LF like the other expected texts; the whole Journal is joined first and
    // goes through Crlf once.
    static std::string Welcome() { return "Welcome to the ZOV Mailing List Server at " + kListDomain + ".\n\n"; }
};

TEST_F(RequestE2ETest, CommandsAnswerInTheJournal)
{
    ConfigureLists();
    for (const char* u : {"ann", "mod"}) {
        LocalUser(u);
    }
    MakeList("staff", {Text("Moderator", "mod@" + kListDomain)}, {"carl@" + kRemoteDomain, "Dee <dee@remote.test>"});
    // The bare JOIN takes the list from the request address and the member from the sender. "--"
    // does not end the commands, since STOP after it is still answered; "JOIN x" comes after STOP
    // and must leave no trace in the Journal.
    Request("B0000000001", "ann@" + kListDomain, "staff",
            "HELP\nJOIN\nLIST\nLEAVE staff carl@remote.test\nJOIN staff dee@REMOTE.test\nFROB\n--\nSTOP\nJOIN x\n");
    // Lowercase on purpose: commands match in any case, while the Journal echoes them as typed.
    Request("B0000000002", "mod@" + kListDomain, "staff", "list\n");
    StartAgent();
    // ann's JOIN gives her a confirmation request beside the Journal; the mail at the sink is the
    // one for carl's LEAVE.
    ASSERT_TRUE(WaitSettled([&] {
        return CountOf("ann", "B0000000001", "-L") == 1 && CountOf("ann", "B0000000001", "-T") == 1 &&
               CountOf("mod", "B0000000002", "-L") == 1 && SinkCount() >= 1;
    }));
    StopAgent();

    std::vector<Mail> journal = MailOf("ann", "B0000000001", "-L");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].Names(), (std::vector<std::string>{"Subject", "From", "To", "Message-Id", "Date"}));
    EXPECT_EQ(journal[0].Get("Subject"), "Journal");
    EXPECT_EQ(journal[0].Get("From"), "staff-request@" + kListDomain);
    EXPECT_EQ(journal[0].Get("To"), "ann@" + kListDomain);
    EXPECT_EQ(journal[0].Get("Message-Id"), "<B0000000001@receiver.example>");
    // The whole body is compared, so an extra answer or a missing blank line fails too. "--" is
    // echoed without the "> " mark and gets no answer.
    EXPECT_EQ(journal[0].body,
              Crlf(Welcome() + "\n> HELP\n" + kHelp + "may obtain help from a human by mailing mod@lists.test\n" +
                   "> JOIN\n\nYour request to added 'ann@lists.test' to the staff list\n"
                   "has been sent to 'ann@lists.test' for confirmation.\n\n"
                   "> LIST\n\nLIST command is moderator only.\n\n"
                   "> LEAVE staff carl@remote.test\n\nYour request to remove 'carl@remote.test' from the staff list\n"
                   "has been sent to 'carl@remote.test' for confirmation.\n\n"
                   "> JOIN staff dee@REMOTE.test\n'dee@REMOTE.test' is already a member of the staff mailing list.\n\n"
                   "> FROB\n\nCommand FROB not recognised\n\n--\n> STOP\nEnd of commands detected\n"));

    std::vector<Mail> list = MailOf("mod", "B0000000002", "-L");
    ASSERT_EQ(list.size(), 1u);
    // Members are listed as they were stored, display name included, and the closing line counts
    // them.
    EXPECT_EQ(list[0].body, Crlf(Welcome() + "\n> list\n\nThe list of 'staff@lists.test'.\n\ncarl@remote.test\n"
                                             "Dee <dee@remote.test>\n\nIt was 2 in amount.\n"));

    // The LEAVE asked carl himself; nothing changed yet.
    std::vector<Mail> sink = SinkMail();
    ASSERT_EQ(sink.size(), 1u);
    EXPECT_EQ(sink[0].envelopeTo, (std::vector<std::string>{"carl@remote.test"}));
    EXPECT_EQ(sink[0].envelopeFrom, "staff-request@lists.test");
    EXPECT_EQ(sink[0].Get("Subject"), "LEAVE Request");
    EXPECT_EQ(Members("staff"), (std::vector<std::string>{"carl@remote.test", "Dee <dee@remote.test>"}));
}

TEST_F(RequestE2ETest, ConfirmationsRoundTripByMail)
{
    ConfigureLists();
    for (const char* u : {"ann", "bob", "mod"}) {
        LocalUser(u);
    }
    MakeList("staff", {}, {});
    // With ModeratorControlJoin 1 the first token goes to the moderator instead of to bob, who
    // only gets a Journal saying that his request was forwarded.
    MakeList("board", {Dword("ModeratorControlJoin", 1), Text("Moderator", "mod@" + kListDomain)}, {});
    Request("B0000000001", "ann@" + kListDomain, "staff", "JOIN\n");
    Request("B0000000002", "bob@" + kListDomain, "board", "JOIN\n");
    StartAgent();
    ASSERT_TRUE(WaitSettled([&] {
        return CountOf("ann", "B0000000001", "-T") == 1 && CountOf("mod", "B0000000002", "-T") == 1 &&
               CountOf("bob", "B0000000002", "-L") == 1;
    }));
    EXPECT_TRUE(Members("staff").empty());
    EXPECT_NE(MailOf("bob", "B0000000002", "-L")[0].body.find("has been forwarded to the list moderator."),
              std::string::npos);
    // Both tokens are read only after the wait has seen their files, because [0] on an empty
    // result would be undefined.
    const std::string annToken = TokenOf(MailOf("ann", "B0000000001", "-T")[0]);
    const std::string modToken = TokenOf(MailOf("mod", "B0000000002", "-T")[0]);

    // ann confirms by replying with the quoted line; the moderator approves bob.
    Request("B0000000003", "ann@" + kListDomain, "staff", "> CONFIRM " + annToken + "\n");
    Request("B0000000004", "mod@" + kListDomain, "board", "CONFIRM " + modToken + "\n");
    // The agent is already running, so the doorbell announces the new entries; those queued before
    // StartAgent needed none.
    Ring();
    // bob's confirmation request carries the base of the moderator's mail, B0000000004, not that
    // of his own JOIN, because the approval is what produces it.
    ASSERT_TRUE(WaitSettled([&] {
        return CountOf("ann", "B0000000003", "-L") == 1 && CountOf("bob", "B0000000004", "-T") == 1;
    }));
    EXPECT_EQ(Members("staff"), (std::vector<std::string>{"ann@lists.test"}));
    // The doubled "> >" is the Journal's mark before the line as ann sent it. The quote mark is
    // accepted before CONFIRM; before JOIN it is not, as the bad input test shows.
    EXPECT_EQ(MailOf("ann", "B0000000003", "-L")[0].body,
              Crlf(Welcome() + "\n> > CONFIRM " + annToken + "\n'ann@lists.test' has been added to the staff mailing list.\n\n"));
    // The moderator's approval alone adds nobody; it only leads to the token that bob must send
    // back himself.
    EXPECT_TRUE(Members("board").empty());

    // bob's own token makes him a member; the used token is refused.
    const std::string bobToken = TokenOf(MailOf("bob", "B0000000004", "-T")[0]);
    Request("B0000000005", "bob@" + kListDomain, "board", "CONFIRM " + bobToken + "\n");
    Request("B0000000006", "ann@" + kListDomain, "staff", "CONFIRM " + annToken + "\n");
    Ring();
    ASSERT_TRUE(WaitSettled([&] {
        return CountOf("bob", "B0000000005", "-L") == 1 && CountOf("ann", "B0000000006", "-L") == 1;
    }));
    StopAgent();
    EXPECT_EQ(Members("board"), (std::vector<std::string>{"bob@lists.test"}));
    EXPECT_EQ(MailOf("ann", "B0000000006", "-L")[0].body,
              Crlf(Welcome() + "\n> CONFIRM " + annToken + "\n\nThere is no request waiting for confirmation " +
                   annToken + ".\n\n"));
    // All three tokens (ann's, the moderator's and bob's) have been used by now, so no key may
    // remain in the store of pending requests.
    Result pending = Run({kZovreg, "keys", "SOFTWARE\\KAVRO\\NQT\\ListConfirm"});
    EXPECT_EQ(pending.out, "");
}

TEST_F(RequestE2ETest, NoReplyRunsTheCommandsWithoutAJournal)
{
    ConfigureLists();
    for (const char* u : {"ann", "bob"}) {
        LocalUser(u);
    }
    MakeList("quiet", {Dword("NoReply", 1)}, {});
    // HELP would show only in a Journal. The JOIN for bob, placed after it, leaves a visible sign
    // that the commands ran.
    Request("B0000000001", "ann@" + kListDomain, "quiet", "HELP\nJOIN quiet bob@lists.test\n");
    StartAgent();
    ASSERT_TRUE(WaitSettled([&] { return CountOf("bob", "B0000000001", "-T") == 1; }));
    StopAgent();
    EXPECT_EQ(Count("ann"), 0u);
    EXPECT_TRUE(Members("quiet").empty());
}

} // namespace

namespace {

using namespace listse2e;

// Hostile requests through the running agent: each line gets its answer,
// the lists stay as they were, the store of pending requests holds only
// the one JOIN that may wait, nothing but the request directory appears
// below lists/, and the agent answers the next request.
TEST_F(RequestE2ETest, BadInputLeavesOnlyTheExpectedPendingEntry)
{
    ConfigureLists();
    LocalUser("ann");
    MakeList("sales", {}, {"carl@" + kRemoteDomain});
    // Taken after MakeList and before the agent starts, so the comparison below covers whatever
    // the requests might change under the lists key.
    const std::string before = Run({kZovreg, "export", kListsKeyPath}).out;
    // Only the first line is a valid request. A tab does not separate words, so "JOIN\tsales" is
    // one unknown command, shown with "?" for the tab. A single word after JOIN is read as a list
    // name, hence the 54 letters; an address runs to the end of the line, spaces included.
    std::string body = "join sales\nJOIN\tsales\n> JOIN\n--\nJOIN sales a\\b@lists.test\nJOIN sales ../x@lists.test\n"
                       "JOIN sales a b@lists.test\nJOIN sales nobody\nJOIN " + std::string(54, 'n') + "\n"
                       "JOIN sales\\Members x@lists.test\nLEAVE sales\\Members carl@remote.test\n"
                       "JOIN sales " + std::string(300, 'x') + "@lists.test\n";
    // The length is given because the text holds a NUL: without it the string would end after
    // "JOIN sales a", 12 of the 26 characters.
    body += std::string("JOIN sales a\0b@lists.test\n", 26);
    Request("B0000000001", "ann@" + kListDomain, "sales", body);
    StartAgent();
    ASSERT_TRUE(WaitSettled([&] { return CountOf("ann", "B0000000001", "-L") == 1; }));
    const std::string journal = MailOf("ann", "B0000000001", "-L")[0].body;
    // The overlong line has 11 + 300 + 11 = 322 characters and its echo stops at 255: "JOIN sales
    // " takes 11, which leaves 244 of the x. The NUL in the last address appears as "?".
    for (const std::string& text :
         {std::string("> join sales\r\n\r\nYour request to added 'ann@lists.test' to the sales list\r\n"),
          std::string("\r\nCommand JOIN?sales not recognised\r\n"), std::string("\r\nCommand > not recognised\r\n"),
          std::string("\r\n--\r\n"),
          std::string("\r\nIt found an invalid character in address 'a\\b@lists.test'.\r\n"),
          std::string("\r\nIt found an invalid character in address '../x@lists.test'.\r\n"),
          std::string("\r\nIt found an invalid character in address 'a b@lists.test'.\r\n"),
          std::string("\r\nIt found an invalid character in address 'nobody'.\r\n"),
          "\r\nThere is no mailing list called " + std::string(54, 'n') + ".\r\n",
          std::string("\r\nThere is no mailing list called sales\\Members.\r\n"),
          "> JOIN sales " + std::string(244, 'x') + "\r\n",
          std::string("\r\nIt found an invalid character in address 'a?b@lists.test'.\r\n")}) {
        EXPECT_NE(journal.find(text), std::string::npos) << text << "\nin:\n" << journal;
    }
    EXPECT_EQ(Run({kZovreg, "export", kListsKeyPath}).out, before);
    const std::string pending = Run({kZovreg, "export", "SOFTWARE\\KAVRO\\NQT\\ListConfirm"}).out;
    // The export shows the stored data in hex, so the address is searched for in that form.
    EXPECT_NE(pending.find(Hex("ann@lists.test")), std::string::npos) << pending;
    // One key name of 32 characters, the length of a token, and its line end make 33; a second
    // pending request would make the output longer.
    EXPECT_EQ(Run({kZovreg, "keys", "SOFTWARE\\KAVRO\\NQT\\ListConfirm"}).out.size(), 33u);
    // Looks at the direct entries of lists/, where a directory made from a bad list name or
    // address would show up beside the expected one.
    for (const auto& e : std::filesystem::directory_iterator(lists_)) {
        EXPECT_EQ(e.path().filename().string(), "sales-request@lists.test");
    }

    Request("B0000000002", "ann@" + kListDomain, "sales", "HELP\n");
    Ring();
    ASSERT_TRUE(WaitSettled([&] { return CountOf("ann", "B0000000002", "-L") == 1; }));
    StopAgent();
}

} // namespace
