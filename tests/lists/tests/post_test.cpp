// Posts to a list end to end: local members get their copy in their
// mailboxes, remote ones at the sink, each once, with the list headers
// written once and in order, the old ones dropped and the body unchanged;
// who may send is decided by WhoCanSend, and a refusal reaches the sender
// with its exact text.
#include "tests/lists/tests/lists-e2e.h"

namespace {

using namespace listse2e;

// CR LF line ends as LF, for finding a text the agent wrote with "\n".
std::string Lf(std::string s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) {
            out += s[i];
        }
    }
    return out;
}

class PostTest : public ListsE2ETest {
protected:
    // The files of a user's mailbox made from the entry `base` with
    // `kind` after it: "-M" list copies, "-T" moderator copies.
    std::vector<std::string> CopiesOf(const std::string& user, const std::string& base, const char* kind = "-M")
    {
        std::vector<std::string> out;
        for (const std::string& f : Files(Inbox(user))) {
            if (f.rfind(base + kind, 0) == 0) {
                out.push_back(Inbox(user) + f);
            }
        }
        return out;
    }
    // The list headers of a copy, as the list `list` of lists.test writes them.
    static void ExpectListHeaders(const Mail& m, const std::string& list, const std::string& base)
    {
        const std::vector<std::string> names = m.Names();
        ASSERT_GE(names.size(), 4u) << m.path;
        const std::vector<std::string> tail(names.end() - 4, names.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"Sender", "Resent-Message-Id", "Resent-From", "X-Unsub"}))
            << m.path;
        for (const char* h : {"Sender", "Resent-Message-Id", "Resent-From", "X-Unsub"}) {
            EXPECT_EQ(m.All(h).size(), 1u) << h << " in " << m.path;
        }
        EXPECT_EQ(m.Get("Sender"), list + "-request@" + kListDomain);
        EXPECT_EQ(m.Get("Resent-Message-Id"), "<" + base + "@receiver.example>");
        EXPECT_EQ(m.Get("Resent-From"), list + "@" + kListDomain);
        EXPECT_EQ(m.Get("X-Unsub"), "To leave, send text 'LEAVE' to <" + list + "-request@" + kListDomain + ">");
        EXPECT_EQ(m.defects, 0) << m.path;
    }
};

// Local and remote members, one written "Name <addr>", one reaching a
// member's mailbox a second time by an alias: each address gets one copy.
TEST_F(PostTest, EveryMemberOnceWithTheListHeaders)
{
    ConfigureLists();
    for (const char* u : {"ann", "bob", "cy"}) {
        LocalUser(u);
    }
    Alias("robert", "robert@" + kListDomain, "bob@" + kListDomain);
    MakeList("staff", {},
             {"ann@" + kListDomain, "bob@" + kListDomain, "robert@" + kListDomain, "Cy Young <cy@" + kListDomain + ">",
              "Dee Dee <dee@" + kRemoteDomain + ">", "eve@" + kRemoteDomain});
    // Old list headers of any case, one folded over two lines.
    const std::string old = "Sender: old-owner@elsewhere.example\r\n\tcontinued-sender-line\r\n"
                            "resent-from: someone@elsewhere.example\r\nX-UNSUB: old advice\r\n"
                            "Resent-Message-Id: <old@elsewhere.example>\r\n";
    const std::string post = Post("B0000000001", "ann@" + kListDomain, "staff@" + kListDomain, old);
    Queue("B0000000001", "ann@" + kListDomain, {"staff@" + kListDomain}, post);

    StartAgent();
    ASSERT_TRUE(WaitSettled([&] {
        return Count("ann") >= 1 && Count("bob") >= 1 && Count("cy") >= 1 && SinkRecipients().size() >= 2;
    }));
    StopAgent();

    // Local members: one copy each (no report to the sender either).
    std::vector<Mail> local;
    for (const char* u : {"ann", "bob", "cy"}) {
        std::vector<Mail> box = Mailbox(u);
        ASSERT_EQ(box.size(), 1u) << u;
        EXPECT_EQ(CopiesOf(u, "B0000000001").size(), 1u) << u;
        local.push_back(box.front());
        EXPECT_EQ(BodyOf(ReadFile(box.front().path)), BodyOf(post)) << u;
    }
    // Remote members: one copy each, by their bracketed addresses.
    EXPECT_EQ(SinkRecipients(), (std::map<std::string, int>{{"dee@" + kRemoteDomain, 1}, {"eve@" + kRemoteDomain, 1}}));
    std::vector<Mail> remote = SinkMail();
    for (const Mail& m : remote) {
        EXPECT_EQ(m.body, local.front().body) << m.path;
    }
    for (const std::vector<Mail>* copies : {&local, &remote}) {
        for (const Mail& m : *copies) {
            ExpectListHeaders(m, "staff", "B0000000001");
            EXPECT_EQ(m.Get("Subject"), "post B0000000001");
            for (const auto& [name, value] : m.headers) {
                EXPECT_EQ(value.find("continued-sender-line"), std::string::npos) << name << " in " << m.path;
                EXPECT_EQ(value.find("elsewhere.example"), std::string::npos) << name << " in " << m.path;
                EXPECT_NE(value, "old advice") << m.path;
            }
        }
    }
    EXPECT_TRUE(Files(spool_ + "dead", "").empty());
}

// A doorbell pass takes only the receiver's entries; the chunks it makes
// must not wait for the next full pass (an hour away here): the list pass
// that moves them into the queue asks for a full pass at once.
TEST_F(PostTest, ChunksGoOutWithoutWaitingForTheTimeout)
{
    ConfigureLists();
    Reg({"set", kAgentParameters, "Timeout", "dword", "3600"});
    for (const char* u : {"ann", "bob"}) {
        LocalUser(u);
    }
    MakeList("staff", {Dword("WhoCanSend", 2)}, {"ann@" + kListDomain, "bob@" + kListDomain});
    StartAgent();
    const std::string post = Post("B0000000001", "out@" + kRemoteDomain, "staff@" + kListDomain);
    Queue("B0000000001", "out@" + kRemoteDomain, {"staff@" + kListDomain}, post);
    Ring();
    EXPECT_TRUE(WaitSettled([&] { return Count("ann") == 1 && Count("bob") == 1; }, 60));
    StopAgent();
}

// WhoCanSend 1 (members and the moderator), 2 (anyone), 3 (the moderator
// only) against a member, a non-member, the moderator and an empty sender.
// A refused sender gets a report with the exact text (naming the sender as
// its return path gives it, in brackets); under 3 the post goes to the
// moderator unchanged.
TEST_F(PostTest, WhoCanSendDecidesWhoReachesTheMembers)
{
    const std::string member = "mem@" + kListDomain;
    const std::string outsider = "out@" + kRemoteDomain;
    const std::string moderator = "boss@" + kListDomain;
    enum Outcome { kDelivered, kNotMember, kNotModerator };
    struct Case {
        const char* name;
        DWORD whoCanSend;
        std::string sender;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"members-member", 1, member, kDelivered},
        {"members-outsider", 1, outsider, kNotMember},
        {"members-moderator", 1, moderator, kDelivered},
        {"members-empty", 1, "", kNotMember},
        {"anyone-member", 2, member, kDelivered},
        {"anyone-outsider", 2, outsider, kDelivered},
        {"anyone-moderator", 2, moderator, kDelivered},
        {"anyone-empty", 2, "", kDelivered},
        {"moderated-member", 3, member, kNotModerator},
        {"moderated-outsider", 3, outsider, kNotModerator},
        {"moderated-moderator", 3, moderator, kDelivered},
        {"moderated-empty", 3, "", kNotModerator},
    };
    ConfigureLists();
    for (const char* u : {"mem", "boss", "reader"}) {
        LocalUser(u);
    }
    for (DWORD w : {1u, 2u, 3u}) {
        MakeList("w" + std::to_string(w), {Dword("WhoCanSend", w), Text("Moderator", moderator)},
                 {member, "reader@" + kListDomain});
    }
    std::map<std::string, const Case*> byBase;
    int k = 0;
    for (const Case& c : cases) {
        char base[16];
        std::snprintf(base, sizeof base, "B%010d", ++k);
        const std::string list = "w" + std::to_string(c.whoCanSend) + "@" + kListDomain;
        Queue(base, c.sender, {list}, Post(base, c.sender.empty() ? "nobody@nowhere.example" : c.sender, list));
        byBase[base] = &c;
    }
    auto delivered = [&] {
        std::size_t n = 0;
        for (const auto& [base, c] : byBase) {
            n += c->outcome == kDelivered;
        }
        return n;
    }();
    // reader gets every delivered post; the moderator a copy of each post
    // refused under 3; reports go to the senders that have an address.
    StartAgent();
    ASSERT_TRUE(WaitSettled([&] { return Count("reader") >= delivered; }));
    StopAgent();

    const std::string reports = Lf(Bodies(Mailbox("mem")) + Bodies(Mailbox("boss")) + Bodies(SinkMail()));
    for (const auto& [base, c] : byBase) {
        SCOPED_TRACE(c->name);
        const std::string listName = "w" + std::to_string(c->whoCanSend);
        EXPECT_EQ(CopiesOf("reader", base).size(), c->outcome == kDelivered ? 1u : 0u);
        EXPECT_EQ(CopiesOf("mem", base).size() != 0, c->outcome == kDelivered) << "the member's own copy";
        std::string text;
        if (c->outcome == kNotMember) {
            text = "'<" + c->sender + ">' is not a member or moderator of the '" + listName +
                   "' list.\nSorry, only list members and the moderator may send mail to this list.\n"
                   "You can join the list by sending a reply to this message, with \nSUBSCRIBE " +
                   listName + " in the message body.\n";
        } else if (c->outcome == kNotModerator) {
            text = "'<" + c->sender + ">' is not the moderator of the '" + listName +
                   "' list.\nSorry, only the moderator may send mail to this list.\n"
                   "Your message has been forwarded to the moderator.\n";
        }
        if (!text.empty() && !c->sender.empty()) {
            EXPECT_NE(reports.find(text), std::string::npos) << text << "\nin\n" << reports.substr(0, 3000);
        }
        // The moderator's copy: the post as queued, nothing added.
        std::vector<std::string> boss = CopiesOf("boss", base, "-T");
        std::size_t moderatorCopies = 0;
        for (const std::string& path : boss) {
            moderatorCopies += ReadFile(path) == sent_[base];
        }
        EXPECT_EQ(moderatorCopies, c->outcome == kNotModerator ? 1u : 0u);
    }
    EXPECT_TRUE(Files(spool_ + "dead", "").empty());
}

// A member whose domain climbs out with "/../": the member's name never
// becomes a path (directories named like its first level are ready in
// the list directory and the retry store, so a path built from it would
// resolve), the other members get their copies, the bad one ends in one
// place (taken by the sink, reported to the poster, or kept in the spool),
// and the agent goes on with the next post.
TEST_F(PostTest, MemberDomainWithDotDotWritesNothingOutsideTheSpool)
{
    const std::string bad = "bad@x/../../../../../../escaped";
    ConfigureLists();
    LocalUser("ann");
    LocalUser("poster");
    // BounceAction 1: a member that cannot be reached is reported to the poster.
    MakeList("staff", {Dword("WhoCanSend", 2), Dword("BounceAction", 1)}, {"ann@" + kListDomain, bad, "eve@" + kRemoteDomain});
    for (const std::string& dir : {lists_ + "staff/B0000000001-M@x", lists_ + "staff/x", spool_ + "domains/x"}) {
        std::filesystem::create_directories(dir);
    }
    const std::string from = "poster@" + kListDomain;
    const std::string to = "staff@" + kListDomain;
    Queue("B0000000001", from, {to}, Post("B0000000001", from, to));
    std::set<std::string> tops = FilesOutside({});
    tops.insert("run"); // the agent's own
    StartAgent();
    auto badPlaced = [&] {
        if (SinkRecipients().count(Lower(bad))) {
            return true;
        }
        for (const std::string& f : Files(Inbox("poster"))) {
            if (ReadFile(Inbox("poster") + f).find(bad) != std::string::npos) {
                return true;
            }
        }
        for (const std::string& rcp : FilesBelow(spool_, ".RCP")) {
            if (ReadFile(spool_ + rcp).find(bad) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            return Count("ann") >= 1 && SinkRecipients().count("eve@" + kRemoteDomain) && QueueEmpty() &&
                   badPlaced();
        },
        120))
        << Output("agent");
    // The agent runs on: a second post is distributed too.
    Queue("B0000000002", from, {to}, Post("B0000000002", from, to));
    Ring();
    ASSERT_TRUE(WaitFor([&] { return Count("ann") >= 2 && QueueEmpty(); }, 120)) << Output("agent");
    StopAgent();

    EXPECT_EQ(Count("ann"), 2u);
    EXPECT_EQ(SinkRecipients()["eve@" + kRemoteDomain], 2);
    std::vector<std::string> escaped;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.find("escaped") != std::string::npos && it->path().string().find("/test-output/") == std::string::npos) {
            escaped.push_back(it->path().string());
        }
    }
    EXPECT_TRUE(escaped.empty()) << escaped.front();
    EXPECT_EQ(FilesOutside({}), tops);
}

} // namespace
