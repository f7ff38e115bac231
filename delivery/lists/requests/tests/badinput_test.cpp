// Hostile request bodies: words that would walk the registry or the spool,
// broken addresses, endless lines and bodies. Each gets its text, and the
// registry holds afterwards only what the request was allowed to leave.
#include "delivery/lists/requests/tests/requesttest.h"

namespace lrtest {
namespace {

// Sends broken and oversized requests through ProcessListRequest and checks the answer text, the
// files left behind and the registry. The fixture adds a second list, "sales", with one member, so
// that a list word or address reaching into a foreign key would have something to hit. Tests
// compare a registry dump taken beforehand with one taken afterwards, which also catches a stray
// key that the Journal would not mention.
class BadInputTest : public RequestTest {
protected:
    void SetUp() override
    {
        RequestTest::SetUp();
        MakeList("sales");
        AddMember("sales", "carl@a.example");
    }
};

TEST_F(BadInputTest, BadAddressesAndListWordsAreRefusedBeforeAnyKeyIsMade)
{
    const std::string before = RegistryDump();
    const std::string invalid = "\nIt found an invalid character in address '%'.\n\n";
    const std::string notMember = "'%' is not a member of the 'team' mailing list.\n\n";
    const std::string noList = "\nThere is no mailing list called %.\n\n";
    const std::string longDomain = std::string(60, 'd') + "." + std::string(60, 'e') + "." + std::string(60, 'f');
    struct Case {
        const char* name;
        std::string line;
        std::string text;  // its answer, "%" for the word shown
        std::string shown;
    };
    // Two rows depend on lengths. The NUL row passes 23 explicitly, because a plain literal would
    // end at the NUL. In the key path row the address has 60 + 1 + 182 = 243 characters, and the
    // 38 of "SOFTWARE\KAVRO\NQT\Lists\team\Members\" bring the path to 281, over 259, while the
    // local part of 60 stays within its own limit of 64.
    const Case cases[] = {
        {"backslash", "JOIN team a\\b@a.example", invalid, "a\\b@a.example"},
        {"parent directory", "JOIN team ../x@a.example", invalid, "../x@a.example"},
        {"dots inside", "JOIN team a/../b@a.example", invalid, "a/../b@a.example"},
        {"domain with dots", "JOIN team x@../a.example", invalid, "x@../a.example"},
        {"nul", std::string("JOIN team a\0b@a.example", 23), invalid, "a?b@a.example"},
        {"blank", "JOIN team a b@a.example", invalid, "a b@a.example"},
        {"carriage return", "JOIN team a\rb@a.example", invalid, "a?b@a.example"},
        {"no at", "JOIN team nobody", invalid, "nobody"},
        {"local part over 64", "JOIN team " + std::string(65, 'x') + "@a.example", invalid,
         std::string(65, 'x') + "@a.example"},
        {"key path over 259", "JOIN team " + std::string(60, 'l') + "@" + longDomain, invalid,
         std::string(60, 'l') + "@" + longDomain},
        {"unclosed bracket", "JOIN team Ann <ann@a.example", invalid, "Ann <ann@a.example"},
        {"leave with backslash", "LEAVE team a\\b@a.example", notMember, "a\\b@a.example"},
        {"leave with parent directory", "LEAVE team ../carl@a.example", notMember, "../carl@a.example"},
        {"list word of 54", "JOIN " + std::string(54, 'n') + " x@a.example", noList, std::string(54, 'n')},
        {"list word into the members key", "JOIN sales\\Members x@a.example", noList, "sales\\Members"},
        {"list word with slash", "JOIN ../sales x@a.example", noList, "../sales"},
        {"list word dot dot", "LEAVE .. x@a.example", noList, ".."},
        {"leave from the members key", "LEAVE sales\\Members carl@a.example", noList, "sales\\Members"},
        {"confirm a path", "CONFIRM ../../Lists/sales", "\nThere is no request waiting for confirmation %.\n\n",
         "../../Lists/sales"},
        {"confirm no token", "CONFIRM", "\nThere is no request waiting for confirmation %.\n\n", ""},
    };
    for (const Case& c : cases) {
        Request(c.line + "\n");
        std::string body = JournalBody();
        std::string text = c.text;
        // Each text must contain a "%", or replace would throw out_of_range on npos. Control
        // characters are expected as "?", the way the Journal shows them.
        text.replace(text.find('%'), 1, c.shown);
        EXPECT_NE(body.find(text), std::string::npos) << c.name << ": " << body;
        // The dump is compared with the one from before the first case, so a key left by one case
        // also fails the cases after it.
        EXPECT_EQ(RegistryDump(), before) << c.name;
    }
    // A requester of 300 characters, the address of a bare JOIN.
    const std::string sender = std::string(290, 'x') + "@a.example";
    Request("JOIN\n", sender);
    EXPECT_NE(JournalBody().find("\nIt found an invalid character in address '" + sender + "'.\n"), std::string::npos);
    EXPECT_EQ(RegistryDump(), before);

    std::vector<std::string> dirs;
    for (const auto& e : std::filesystem::directory_iterator(spool_ + "lists")) {
        dirs.push_back(e.path().filename().string());
    }
    // The words with ".." and slashes have made no directory of their own beside the one of the
    // request address.
    EXPECT_EQ(dirs, (std::vector<std::string>{"team-request@a.example"}));
}

TEST_F(BadInputTest, TwentyMegabytesOfJoinsRunAHundredCommands)
{
    std::string body;
    body.reserve(21u << 20);
    // A line has 24 bytes, so this makes 873814 of them, far beyond both the command and the body
    // line limit; the command limit is met first.
    while (body.size() < (20u << 20)) {
        body += "JOIN team bob@b.example\n";
    }
    ASSERT_EQ(Request(body), ListHandOff::Distributed);
    std::string journal = JournalBody();
    std::size_t echoed = 0;
    // The "> " prefix marks an echoed line, so this counts the lines taken as commands. The line
    // that meets the limit is not echoed, hence exactly 100.
    for (std::size_t at = journal.find("> JOIN"); at != std::string::npos; at = journal.find("> JOIN", at + 1)) {
        ++echoed;
    }
    EXPECT_EQ(echoed, 100u);
    EXPECT_TRUE(journal.ends_with("for confirmation.\n\nEnd of commands detected\n.\n"));
    // One request waits and one mail asks for it.
    EXPECT_EQ(PendingTokens().size(), 1u);
    // L000 is the Journal for recipient index 0 and T0001 the first approval request. A hundred
    // equal JOINs must not use up a hundred numbers.
    EXPECT_EQ(EntryFiles(), (std::vector<std::string>{"Btag1-L000.MSG", "Btag1-L000.RCP", "Btag1-T0001.MSG",
                                                      "Btag1-T0001.RCP"}));
}

TEST_F(BadInputTest, RequestAddressThatIsNoFileNameRunsNothing)
{
    const std::string before = RegistryDump();
    // Each address breaks the one-file-name rule in its own way: a path upwards, the bare "..", a
    // slash in the domain and a control character.
    for (const char* to : {"../team-request@a.example", "..", "team-request@a/b", "team\x01-request@a.example"}) {
        EXPECT_EQ(Request("JOIN team bob@b.example\n", "<ann@a.example>", to), ListHandOff::Failed) << to;
    }
    // A message id whose local part is no file name names no Journal.
    tag_ = "../up";
    context_.logTag = tag_;
    context_.recipient = "team-request@a.example";
    EXPECT_EQ(ProcessListRequest(&context_, "team", 0, {}), ListHandOff::Failed);
    // Not even the lists level exists, because the names are checked before any directory is made.
    EXPECT_FALSE(Exists(spool_ + "lists"));
    EXPECT_FALSE(Exists(spool_ + "team-request@a.example"));
    EXPECT_EQ(RegistryDump(), before);
}

TEST_F(BadInputTest, MissingMessageIsDeferred)
{
    // A complete run comes first to fill the context and create the message and directory; the
    // call below then reuses that context with the message gone.
    Request("HELP\n");
    std::filesystem::remove(context_.messagePath);
    std::filesystem::remove_all(requestDir_);
    EXPECT_EQ(ProcessListRequest(&context_, "team", 0, {}), ListHandOff::Deferred);
    // The first run's Journal went with the directory, so a file here could only come from the
    // deferred call.
    EXPECT_FALSE(Exists(JournalPath()));
}

} // namespace
} // namespace lrtest
