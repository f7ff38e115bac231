// Confirmations: no JOIN or LEAVE changes a list before the mailbox it
// concerns (and, for a moderated list, the moderator first) has sent back
// its token; a token runs once and expires; an equal request waiting
// already mails nothing.
#include "delivery/lists/requests/tests/requesttest.h"

namespace lrtest {
namespace {

// Runs JOIN, LEAVE, CONFIRM and LIST through the request processor and checks what they leave
// behind: files in the request directory, pending entries in the registry, and the member keys. A
// typical test queues a request, takes the token from the approval message it produced, and sends
// that token back in a second request. The path helpers point at the files of the latest request,
// so a token has to be read before the next Request call. The last test drives the processor from
// two threads and therefore builds its own contexts.
class ConfirmTest : public RequestTest {};

TEST_F(ConfirmTest, SelfJoinAndLeaveNeedTheAddresssToken)
{
    Request("JOIN\n");
    EXPECT_TRUE(Members("team").empty());
    // One self JOIN leaves two entries of two files: L000 is the Journal to the sender, T0001 the
    // approval request that carries the token.
    ASSERT_EQ(EntryFiles(), (std::vector<std::string>{"Btag1-L000.MSG", "Btag1-L000.RCP", "Btag1-T0001.MSG",
                                                      "Btag1-T0001.RCP"}));
    const std::string token = TokenOf(1);
    // The date differs from run to run, so it is replaced by a star and the rest of the message
    // can be compared byte for byte.
    std::string mail = std::regex_replace(ReadFile(ApprovalPath(1)), std::regex("\r\nDate: [^\r\n]+\r\n"),
                                          "\r\nDate: *\r\n");
    EXPECT_EQ(mail, Crlf("Subject: JOIN Request\nFrom: team-request@a.example\nTo: ann@a.example\n"
                         "Message-Id: <Btag1@mail.a.example>\nDate: *\n\n"
                         "The following request from 'ann@a.example' has been received\n"
                         "by the ZOV Mailing List Server at a.example.\n\n"
                         "To confirm it, send this line to team-request@a.example:\nCONFIRM " + token + "\n\n"
                         "JOIN team ann@a.example\n.\n"));
    // The approval request has the request address as its return path, whereas the Journal of a
    // list without BounceAction has an empty one.
    EXPECT_EQ(ReadFile(ApprovalPath(1, ".RCP")),
              "Message-ID: <Btag1@mail.a.example>\nReturn-path: team-request@a.example\nRecipient: ann@a.example\n");
    const std::string key = token;
    EXPECT_EQ(Pending(key, "Kind"), "confirmation");
    EXPECT_EQ(Pending(key, "Command"), "JOIN");
    EXPECT_EQ(Pending(key, "List"), "team");
    EXPECT_EQ(Pending(key, "Address"), "ann@a.example");
    EXPECT_EQ(Pending(key, "Requester"), "ann@a.example");

    // A reply quoting the line confirms it; anyone holding the token may send it.
    Request("> CONFIRM  " + token + " \n", "<other@b.example>");
    EXPECT_EQ(JournalBody(), "\n> > CONFIRM  " + token + " \n'ann@a.example' has been added to the team mailing list.\n\n.\n");
    EXPECT_EQ(Members("team"), (std::vector<std::string>{"ann@a.example"}));
    EXPECT_TRUE(PendingTokens().empty());

    // The same token again finds no entry, because the first CONFIRM removed it while adding the
    // member.
    Request("CONFIRM " + token + "\n");
    EXPECT_EQ(JournalBody(), "\n> CONFIRM " + token + "\n\nThere is no request waiting for confirmation " + token +
                                 ".\n\n.\n");

    Request("LEAVE\n");
    // The LEAVE is only announced here; the member key stays until the token comes back.
    EXPECT_EQ(JournalBody(), "\n> LEAVE\n\nYour request to remove 'ann@a.example' from the team list\n"
                             "has been sent to 'ann@a.example' for confirmation.\n\n.\n");
    EXPECT_NE(ReadFile(ApprovalPath(1)).find("Subject: LEAVE Request\r\n"), std::string::npos);
    Request("CONFIRM " + TokenOf(1) + "\n");
    // The text is compared from its first apostrophe, which skips the echoed CONFIRM line and its
    // changing token. With no apostrophe in the Journal, substr would throw and the test would
    // fail.
    EXPECT_EQ(JournalBody().substr(JournalBody().find('\'')),
              "'ann@a.example' has been a removed from the 'team' mailing list.\n\n.\n");
    EXPECT_TRUE(Members("team").empty());
}

TEST_F(ConfirmTest, ModeratedJoinGoesThroughTheModeratorThenTheAddress)
{
    // With this number set, the first token goes to the moderator even though ann, the sender,
    // names somebody else's address.
    SetNumber("team", "ModeratorControlJoin", 1);
    SetText("team", "Moderator", "mod@a.example");
    Request("JOIN team bob@b.example\n", "<ann@a.example>");
    EXPECT_EQ(JournalBody(), "\n> JOIN team bob@b.example\n\nYour request to added 'bob@b.example' to the "
                             "team@a.example list\nhas been forwarded to the list moderator.\n\n.\n");
    EXPECT_NE(ReadFile(ApprovalPath(1, ".RCP")).find("Recipient: mod@a.example\n"), std::string::npos);
    // The quoted command carries more than was typed: after the address come the list and the
    // requester, so the moderator sees who asked.
    EXPECT_NE(ReadFile(ApprovalPath(1)).find("\r\n\r\nJOIN team bob@b.example team ann@a.example\r\n.\r\n"),
              std::string::npos);
    const std::string moderatorToken = TokenOf(1);
    EXPECT_EQ(Pending(moderatorToken, "Kind"), "moderation");

    // The moderator's token asks the address; only its token changes the list.
    Request("CONFIRM " + moderatorToken + "\n", "mod@a.example");
    // Confirming as the moderator leads to a second approval request, numbered 1 again because the
    // numbers start anew with each request message.
    EXPECT_EQ(JournalBody(), "\n> CONFIRM " + moderatorToken + "\n\nYour request to added 'bob@b.example' to the team list\n"
                             "has been sent to 'bob@b.example' for confirmation.\n\n.\n");
    EXPECT_TRUE(Members("team").empty());
    EXPECT_NE(ReadFile(ApprovalPath(1, ".RCP")).find("Recipient: bob@b.example\n"), std::string::npos);
    const std::string addressToken = TokenOf(1);
    // Exactly one entry is left and it is the new one, so the moderator's token was used up in the
    // exchange.
    ASSERT_EQ(PendingTokens(), (std::vector<std::string>{addressToken}));
    // The requester is carried over from the first entry to the second: still ann, not the
    // moderator who confirmed in between.
    EXPECT_EQ(Pending(addressToken, "Requester"), "ann@a.example");

    Request("CONFIRM " + addressToken + "\n", "bob@b.example");
    EXPECT_EQ(Members("team"), (std::vector<std::string>{"bob@b.example"}));
    EXPECT_TRUE(PendingTokens().empty());
}

TEST_F(ConfirmTest, ForgedModeratorChangesNothing)
{
    SetText("team", "Moderator", "mod@a.example");
    // Only LEAVE is moderated on this list. The JOIN below is still forwarded to the moderator,
    // since it comes in under the moderator's name for another address.
    SetNumber("team", "ModeratorControlLeave", 1);
    AddMember("team", "carl@a.example");
    // Taken after the list is set up and before any request, so later differences come from the
    // requests alone.
    const std::string before = RegistryDump();
    // Sent as the moderator: the confirmation goes to the real moderator's
    // mailbox, and so does the Journal.
    Request("JOIN team eve@b.example\nLEAVE team carl@a.example\n", "mod@a.example");
    EXPECT_EQ(JournalBody(), "\n> JOIN team eve@b.example\n\nYour request to added 'eve@b.example' to the team list\n"
                             "has been forwarded to the list moderator.\n\n"
                             "> LEAVE team carl@a.example\n\nYour request to remove 'carl@a.example' from the team list\n"
                             "has been forwarded to the list moderator.\n\n.\n");
    EXPECT_NE(ReadFile(JournalPath(".RCP")).find("Recipient: mod@a.example\n"), std::string::npos);
    EXPECT_NE(ReadFile(ApprovalPath(1, ".RCP")).find("Recipient: mod@a.example\n"), std::string::npos);
    // Approval requests are numbered in the order of the commands in one message: the JOIN got 1,
    // the LEAVE gets 2.
    EXPECT_NE(ReadFile(ApprovalPath(2)).find("Subject: LEAVE Request"), std::string::npos);
    EXPECT_EQ(Members("team"), (std::vector<std::string>{"carl@a.example"}));
    EXPECT_EQ(PendingTokens().size(), 2u);

    // A LEAVE by a non-moderator of a leave-moderated list waits for the moderator.
    Request("LEAVE team carl@a.example\n", "eve@b.example");
    EXPECT_NE(JournalBody().find("has been forwarded to the list moderator."), std::string::npos);
    EXPECT_EQ(Members("team"), (std::vector<std::string>{"carl@a.example"}));
    // The dump differs now only through what waits for confirmation; the member list was just
    // shown to be unchanged.
    EXPECT_NE(RegistryDump(), before);
    // PendingTokens returns a copy of the names, so entries can be deleted while the loop runs.
    // Once they are gone, the dump must equal the first one, which shows that the requests touched
    // nothing else below the two keys.
    for (const std::string& token : PendingTokens()) {
        DeletePending(token);
    }
    EXPECT_EQ(RegistryDump(), before);
}

TEST_F(ConfirmTest, EachCommandReadsTheListItActsOn)
{
    // Sent to the open list's request address, a JOIN of the moderated list
    // is still moderated.
    MakeList("closed");
    // The fixture passes "team" as the request's list, and team has neither of these values. A
    // processor that looked at team's settings would mail ann for confirmation instead of boss.
    SetNumber("closed", "ModeratorControlJoin", 1);
    SetText("closed", "Moderator", "boss@a.example");
    Request("JOIN closed\n");
    EXPECT_NE(JournalBody().find("has been forwarded to the list moderator."), std::string::npos);
    EXPECT_NE(ReadFile(ApprovalPath(1, ".RCP")).find("Recipient: boss@a.example\n"), std::string::npos);
    EXPECT_EQ(Pending(TokenOf(1), "List"), "closed");
    // LIST of the other list needs its moderator, not the request list's.
    SetText("team", "Moderator", "ann@a.example");
    // The sender is ann by default, now moderator of team. Being refused here proves that her role
    // on the request list gives no right to the members of closed.
    Request("LIST closed\n");
    EXPECT_NE(JournalBody().find("LIST command is moderator only."), std::string::npos);
    Request("LIST closed\n", "boss@a.example");
    EXPECT_NE(JournalBody().find("The list of 'closed@a.example'."), std::string::npos);
}

TEST_F(ConfirmTest, EqualRequestWaitingMailsNothingAndExpiredTokensAreRefused)
{
    Request("JOIN team bob@b.example\n");
    const std::string token = TokenOf(1);
    // Both lines equal the waiting request although the case of the address and the sender differ:
    // neither makes a request a new one.
    Request("JOIN team BOB@b.example\nJOIN team bob@b.example\n", "<eve@b.example>");
    // Btag1's files are still in the directory, and Btag2 adds just its Journal; a second approval
    // request would show as Btag2-T0001.
    EXPECT_EQ(EntryFiles(), (std::vector<std::string>{"Btag1-L000.MSG", "Btag1-L000.RCP", "Btag1-T0001.MSG",
                                                      "Btag1-T0001.RCP", "Btag2-L000.MSG", "Btag2-L000.RCP"}));
    // The Journal gives the usual answer even though nothing was mailed, each time with the
    // address as it was typed.
    EXPECT_EQ(JournalBody(), "\n> JOIN team BOB@b.example\n\nYour request to added 'BOB@b.example' to the team list\n"
                             "has been sent to 'BOB@b.example' for confirmation.\n\n"
                             "> JOIN team bob@b.example\n\nYour request to added 'bob@b.example' to the team list\n"
                             "has been sent to 'bob@b.example' for confirmation.\n\n.\n");
    EXPECT_FALSE(Exists(ApprovalPath(1)));
    EXPECT_EQ(PendingTokens(), (std::vector<std::string>{token}));

    // Older than ListConfirmHours: refused, and the entry goes.
    MakeKey("SYSTEM\\CurrentControlSet\\Services\\ZOVDS");
    RegWriteDword("SYSTEM\\CurrentControlSet\\Services\\ZOVDS", "ListConfirmHours", 2);
    // Two hours are 7200 seconds and the entry is dated 7201 seconds back, one second past the
    // limit, so the test need not wait.
    RegWriteDword((std::string(kListConfirmKey) + "\\" + token).c_str(), "Created",
                  static_cast<DWORD>(std::time(nullptr) - 2 * 3600 - 1));
    Request("CONFIRM " + token + "\n");
    EXPECT_NE(JournalBody().find("There is no request waiting for confirmation " + token + "."), std::string::npos);
    // Refusing the token also deletes its entry; the next JOIN relies on that to be mailed again.
    EXPECT_TRUE(PendingTokens().empty());
    EXPECT_TRUE(Members("team").empty());

    // An expired request no longer holds back a new one.
    Request("JOIN team bob@b.example\n");
    EXPECT_TRUE(Exists(ApprovalPath(1)));
    EXPECT_NE(TokenOf(1), token);
}

TEST_F(ConfirmTest, LeaveRemovesTheNamedMemberKey)
{
    // This member's key holds a display name and the address in angle brackets, while LEAVE names
    // the bare address in capitals. The match has to use the address part and ignore case, then
    // remove the key under its full name.
    AddMember("team", "Dora <dora@b.example>");
    AddMember("team", "carl@a.example");
    Request("LEAVE team DORA@b.example\n", "dora@b.example");
    Request("CONFIRM " + TokenOf(1) + "\n", "dora@b.example");
    EXPECT_EQ(JournalBody().substr(JournalBody().find('\'')),
              "'DORA@b.example' has been a removed from the 'team' mailing list.\n\n.\n");
    // Carl remains, so the removal took one member key and left its neighbour.
    EXPECT_EQ(Members("team"), (std::vector<std::string>{"carl@a.example"}));
}

} // namespace
} // namespace lrtest

namespace lrtest {
namespace {

// Two queue threads at once, through two request directories (so that
// nothing but the store orders them): one request of two equal ones is
// mailed, and of two confirmations with one token only one runs.
TEST_F(ConfirmTest, ConcurrentRequestsMailOnceAndATokenRunsOnce)
{
    // Request cannot be used here: it writes the fixture's context, tag, directory and counter,
    // which two threads would overwrite for each other. Each call has its own context and message
    // file, and only reads spool_.
    auto run = [&](const std::string& tag, const std::string& body, const std::string& sender, const char* to) {
        DeliveryContext context;
        context.messageId = tag + "@mail.a.example";
        context.logTag = tag;
        context.sender = sender;
        context.recipient = to;
        context.messagePath = spool_ + "incoming/" + tag + ".MSG";
        std::ofstream(context.messagePath, std::ios::binary) << Crlf("Subject: r\n\n" + body + ".\n");
        return ProcessListRequest(&context, "team", 0, {});
    };
    std::thread first([&] { run("Bone", "JOIN team bob@b.example\n", "ann@a.example", "team-request@a.example"); });
    // The recipient without a domain gives this thread another request directory. The list is also
    // spelled with its domain, so the two requests are equal only once the list has been resolved.
    std::thread second([&] { run("Btwo", "JOIN team@a.example bob@b.example\n", "eve@b.example", "team-request"); });
    first.join();
    second.join();
    // Both threads are joined before anything is read. The assertion is a fatal one because
    // front() below needs an element.
    ASSERT_EQ(PendingTokens().size(), 1u);
    const std::string dir = spool_ + "lists/team-request@a.example/";
    const std::string bare = spool_ + "lists/team-request/";
    // Comparing two booleans for inequality demands exactly one approval message, whichever thread
    // came first.
    EXPECT_NE(Exists(dir + "Bone-T0001.MSG"), Exists(bare + "Btwo-T0001.MSG"));
    // The thread that mailed no approval request still answers its sender with a Journal.
    EXPECT_TRUE(Exists(dir + "Bone-L000.RCP") && Exists(bare + "Btwo-L000.RCP"));
    // Neither directory may keep its lock file after processing, whichever thread held it.
    EXPECT_FALSE(Exists(dir + "$LockFile") || Exists(bare + "$LockFile"));

    const std::string token = PendingTokens().front();
    std::thread c1([&] { run("Cone", "CONFIRM " + token + "\n", "bob@b.example", "team-request@a.example"); });
    std::thread c2([&] { run("Ctwo", "CONFIRM " + token + "\n", "bob@b.example", "team-request"); });
    c1.join();
    c2.join();
    EXPECT_EQ(Members("team"), (std::vector<std::string>{"bob@b.example"}));
    // Which thread wins is open, so the two Journals are joined and the answers counted across
    // both.
    std::string both = ReadFile(dir + "Cone-L000.MSG") + ReadFile(bare + "Ctwo-L000.MSG");
    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        // The search goes on one character after each hit and ends at npos, so each occurrence is
        // counted once.
        for (std::size_t at = both.find(text); at != std::string::npos; at = both.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    // One added and one refused: the loser found the entry gone instead of adding the member a
    // second time.
    EXPECT_EQ(count("has been added to the team mailing list."), 1u);
    EXPECT_EQ(count("There is no request waiting for confirmation"), 1u);
}

} // namespace
} // namespace lrtest
