// What another process changes between two SELECTs or two LISTs of one
// session shows in the second: a delivery into the maildrop, a message
// removed or renamed, the uid file rewritten, a folder renamed or replaced,
// a level above a folder replaced. The server keeps listings per process;
// each change here is complete before the next command is sent.
#include <regex>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;
namespace fs = std::filesystem;

// What a SELECT told.
struct View {
    // The step tables fill this struct by position, as in {true, 4, 1, 5, validity}, so the order
    // of the fields must stay.
    bool ok = false;
    // Here -1 means the answer had no such line, which keeps a refused SELECT apart from an empty
    // folder's 0.
    long exists = -1;
    long unseen = 0; // 0: no UNSEEN line
    long uidNext = -1;
    long uidValidity = -1;
    bool operator==(const View&) const = default;
};

// Gives the pattern's first group as a number, or -1 when nothing matches. The group must capture
// digits, since std::stol throws on text that is no number.
long Number(const std::string& text, const char* pattern)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? std::stol(m[1]) : -1;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails. uidValidity is
// compared but not printed, so two views that print alike can still differ.
void PrintTo(const View& v, std::ostream* os)
{
    *os << (v.ok ? "OK" : "NO") << " exists " << v.exists << " unseen " << v.unseen << " uidnext " << v.uidNext;
}

class SelectChanges : public Imap4ServerTest {
protected:
    // The maildrop is filled before the server starts, so a test's first SELECT or LIST gives the
    // state its later changes are measured against.
    void SetUp() override
    {
        Imap4ServerTest::SetUp();
        maildrop_ = AddUser("ann", "ann-secret");
        for (const char* folder : {"INBOX", "Work"}) {
            fs::create_directories(maildrop_ + folder);
        }
        for (int uid = 1; uid <= 3; ++uid) {
            PutMessage("INBOX", uid, "100000");
        }
        // One above the highest UID put into INBOX, so the first SELECT must tell UIDNEXT 4. Work
        // gets no uid file here.
        WriteFile(maildrop_ + "INBOX/uid", "4");
        PutMessage("Work", 1, "000010");
        PutMessage("Work", 2, "000010");
        StartServer();
        LogOn(c_, "ann", "ann-secret");
    }

    void PutMessage(const std::string& folder, unsigned uid, const char* flags)
    {
        char name[32];
        // UID 7 with flags 100000 becomes 0000000007-100000.MSG: 21 characters, which fit the
        // buffer as long as the flags stay six.
        std::snprintf(name, sizeof name, "%010u-%s.MSG", uid, flags);
        WriteFile(maildrop_ + folder + "/" + name, "Subject: " + std::to_string(uid) + "\r\n\r\nbody\r\n");
    }
    // As the store's writers publish: a temporary, then a rename.
    void Publish(const std::string& path, const std::string& text)
    {
        // The temporary lies in the target's own directory, so the rename stays on one filesystem
        // and is atomic: a reader finds the old text or the new, not a part.
        std::string temporary = fs::path(path).parent_path().string() + "/.zov-tmp-test";
        WriteFile(temporary, text);
        fs::rename(temporary, path);
    }

    View Select(const std::string& name)
    {
        // List counts with the same tags_, so no tag comes twice in a session and an answer can't
        // be taken for an earlier one's.
        std::string tag = "s" + std::to_string(++tags_);
        EXPECT_TRUE(c_.Send(tag + " SELECT " + name + "\r\n"));
        std::string answer = Answer(c_, tag);
        View v;
        v.ok = answer.find(tag + " OK ") != std::string::npos;
        v.exists = Number(answer, R"(\* (\d+) EXISTS)");
        // Number's -1 for a missing line becomes 0 here, the value the expected views use for no
        // UNSEEN.
        v.unseen = std::max(0L, Number(answer, R"(\[UNSEEN (\d+)\])"));
        v.uidNext = Number(answer, R"(\[UIDNEXT (\d+)\])");
        v.uidValidity = Number(answer, R"(\[UIDVALIDITY (\d+)\])");
        return v;
    }
    // The names LIST "" "*" gives, in its order.
    std::vector<std::string> List()
    {
        std::string tag = "l" + std::to_string(++tags_);
        EXPECT_TRUE(c_.Send(tag + " LIST \"\" \"*\"\r\n"));
        std::string answer = Answer(c_, tag);
        std::vector<std::string> names;
        // The delimiter re is needed because the pattern itself holds a parenthesis followed by a
        // quote, which would end a plain raw string. Only lines with an empty attribute list
        // match.
        std::regex line(R"re(\* LIST \(\) "/" "([^"]*)"\r\n)re");
        for (auto it = std::sregex_iterator(answer.begin(), answer.end(), line); it != std::sregex_iterator(); ++it) {
            names.push_back((*it)[1]);
        }
        return names;
    }

    std::string maildrop_;
    LineClient c_;
    int tags_ = 0;
};

TEST_F(SelectChanges, EachChangeBetweenTwoSelectsShowsInTheSecond)
{
    View inbox = Select("INBOX");
    ASSERT_EQ(inbox.exists, 3);
    ASSERT_EQ(inbox.uidNext, 4);
    ASSERT_EQ(Select("INBOX"), inbox);
    // None of the steps below replaces the INBOX directory, so each one expects this same value.
    const long validity = inbox.uidValidity;

    struct Step {
        const char* name;
        std::function<void()> change;
        const char* folder;
        View expected;
    };
    const std::string& m = maildrop_;
    // Each step builds on the ones before. The delivery takes UID 4, so UIDNEXT is 5; without UID
    // 1 the rest move up and UNSEEN stays 1; once UID 2 is seen, UID 3 is first unseen, at
    // sequence number 2. After the uid file says 50, the last delivery takes 50 and leaves 51.
    const Step steps[] = {
        {"delivered into the maildrop",
         [&] { Publish(m + "d1.MSG", "Subject: new\r\n\r\nnew mail\r\n.\r\n"); }, "INBOX",
         {true, 4, 1, 5, validity}},
        {"a message removed", [&] { fs::remove(m + "INBOX/0000000001-100000.MSG"); }, "INBOX",
         {true, 3, 1, 5, validity}},
        {"a message's flags renamed",
         [&] { fs::rename(m + "INBOX/0000000002-100000.MSG", m + "INBOX/0000000002-100010.MSG"); }, "INBOX",
         {true, 3, 2, 5, validity}},
        {"the uid file replaced", [&] { Publish(m + "INBOX/uid", "40"); }, "INBOX", {true, 3, 2, 40, validity}},
        {"the uid file written in place", [&] { WriteFile(m + "INBOX/uid", "50"); }, "INBOX",
         {true, 3, 2, 50, validity}},
        {"delivered while the session has INBOX selected",
         [&] { Publish(m + "d2.MSG", "Subject: newer\r\n\r\n.\r\n"); }, "INBOX", {true, 4, 2, 51, validity}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        EXPECT_EQ(Select(s.folder), s.expected);
        EXPECT_EQ(Select(s.folder), s.expected); // and again, from what the first one left
    }
}

TEST_F(SelectChanges, AFolderRenamedOrReplacedIsSeenByTheNextSelect)
{
    View work = Select("Work");
    ASSERT_EQ(work.exists, 2);
    ASSERT_EQ(Select("Work"), work);

    fs::rename(maildrop_ + "Work", maildrop_ + "Play");
    EXPECT_FALSE(Select("Work").ok);
    View play = Select("Play");
    EXPECT_EQ(play, work); // the same folder: its UIDVALIDITY goes with it

    // Replaced under its name: another folder, another UIDVALIDITY.
    fs::rename(maildrop_ + "Play", maildrop_ + "Old");
    fs::create_directory(maildrop_ + "Play");
    // No uid file is written, so UIDNEXT 8 has to come from the message's own UID 7.
    PutMessage("Play", 7, "100000");
    View replaced = Select("Play");
    EXPECT_TRUE(replaced.ok);
    EXPECT_EQ(replaced.exists, 1);
    EXPECT_EQ(replaced.uidNext, 8);
    EXPECT_NE(replaced.uidValidity, work.uidValidity);
    // The first folder, now under its third name, still gives the same counts and UIDVALIDITY.
    EXPECT_EQ(Select("Old"), work);
}

TEST_F(SelectChanges, EachChangeOfTheTreeBetweenTwoListsShowsInTheSecond)
{
    fs::create_directories(maildrop_ + "A/B/C");
    // The vectors are compared element by element, so the order of the LIST lines is tested too,
    // each parent before its children.
    const std::vector<std::string> first = {"A", "A/B", "A/B/C", "INBOX", "Work"};
    ASSERT_EQ(List(), first);
    ASSERT_EQ(List(), first);

    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> expected;
    };
    const std::string& m = maildrop_;
    // These steps add up as well: D, created in the first, moves along to Z/B/C/D and then to
    // A/C/D.
    const Step steps[] = {
        {"a folder created deep down", [&] { fs::create_directory(m + "A/B/C/D"); },
         {"A", "A/B", "A/B/C", "A/B/C/D", "INBOX", "Work"}},
        {"a folder renamed", [&] { fs::rename(m + "Work", m + "Play"); },
         {"A", "A/B", "A/B/C", "A/B/C/D", "INBOX", "Play"}},
        {"a level above replaced, the same names below",
         [&] {
             // A and A/B exist again afterwards but are new directories: the second now holds E,
             // so a listing kept by path alone would still show C.
             fs::rename(m + "A", m + "Z");
             fs::create_directories(m + "A/B/E");
         },
         {"A", "A/B", "A/B/E", "INBOX", "Play", "Z", "Z/B", "Z/B/C", "Z/B/C/D"}},
        {"a folder moved to another level", [&] { fs::rename(m + "Z/B/C", m + "A/C"); },
         {"A", "A/B", "A/B/E", "A/C", "A/C/D", "INBOX", "Play", "Z", "Z/B"}},
        {"a folder removed", [&] { fs::remove(m + "A/C/D"); },
         {"A", "A/B", "A/B/E", "A/C", "INBOX", "Play", "Z", "Z/B"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        EXPECT_EQ(List(), s.expected);
        // Asked again with nothing changed, the server must give the same names.
        EXPECT_EQ(List(), s.expected);
    }
}

} // namespace
