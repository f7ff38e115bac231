// The FETCH text cache: a hit answers what a fresh parse answers without
// opening the file, a folder made again never meets old entries, the
// bounds evict the oldest, and sessions share it.
#include "access/imap4/tests/message_fixture.h"

#include <atomic>
#include <thread>

#include "access/imap4/fetchcache.h"
#include "access/imap4/mime/mime.h"
#include "tests/support/scrambled.h"

namespace {

using msgtest::MessageTest;

using namespace std::string_literals;

const std::string kItems = "1 (RFC822.SIZE ENVELOPE BODY BODYSTRUCTURE)";

// The answer of kItems parsed afresh from the exact message.
std::string FreshAnswer(const std::string& message)
{
    MimeTree tree = ParseMime(message);
    return "* 1 FETCH (RFC822.SIZE " + std::to_string(message.size()) + " " + FetchEnvelope(message) + " " +
           FetchBodyStructure(tree, false) + " " + FetchBodyStructure(tree, true) + ")\r\n";
}

std::string LongHeader()
{
    std::string m = "Subject: long\r\nFrom: a@b.example\r\n";
    for (int i = 0; i < 300; ++i) {
        m += "X-Filler-" + std::to_string(i) + ": some words to fill the header past a read step\r\n";
    }
    return m + "To: late@b.example\r\n\r\nbody\r\n";
}

struct Fixture {
    const char* name;
    std::string message;
    bool scramble = false;
};

const std::vector<Fixture> kFixtures = {
    {"plain", "Subject: hi\r\nFrom: \"A B\" <a@b.example>\r\nTo: c@d.example\r\n\r\nbody\r\n"},
    {"multipart",
     "Subject: parts\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\npre\r\n--XX\r\n"
     "Content-Type: text/plain; charset=utf-8\r\n\r\none\r\n--XX\r\nContent-Type: application/pdf; name=a.pdf\r\n"
     "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=a.pdf\r\n\r\nAAAA\r\n"
     "--XX--\r\n"},
    {"message/rfc822",
     "Subject: outer\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\nFrom: x@y.example\r\n"
     "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n\r\ntext\r\n--b\r\n"
     "Content-Type: text/html\r\n\r\n<p>x</p>\r\n--b--\r\n"},
    {"scrambled", "Subject: secret\r\nFrom: s@t.example\r\n\r\nhidden text\r\n", true},
    {"scrambled multipart",
     "Content-Type: multipart/mixed; boundary=q\r\nSubject: s\r\n\r\n--q\r\n\r\na\r\n--q\r\n\r\nb\r\n--q--\r\n", true},
    {"header past a read step", LongHeader()},
    {"header alone", "Subject: only\r\nFrom: o@p.example\r\n"},
    {"no empty line", "Subject: x\r\nnot a field line\r\nFrom: late@b.example\r\n\r\nbody\r\n"},
    {"bare LF", "Subject: lf\nFrom: l@f.example\n\nbody\n"},
    {"empty", ""},
};

class FetchCacheTest : public MessageTest {};

TEST_F(FetchCacheTest, AHitAnswersWhatAFreshParseAnswersWithoutOpeningTheFile)
{
    // One message at a time, each under a UID of its own.
    std::uint32_t uid = 0;
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        ++uid;
        std::string name = Add(uid, "000010", f.scramble ? scrambled::Scramble(f.message, 0x5A) : f.message);
        Select();
        // ENVELOPE alone fills from the header; the rest from the whole.
        Run(Imap4CmdFetch, "FETCH", "1 ENVELOPE");
        EXPECT_EQ(sent(), "* 1 FETCH (" + FetchEnvelope(f.message) + ")\r\n");
        Run(Imap4CmdFetch, "FETCH", kItems);
        EXPECT_EQ(sent(), FreshAnswer(f.message));
        // Other bytes under the same UID (which no writer of the store
        // makes): only an answer from the cache still shows the message.
        std::string path = inbox_ + "/" + name;
        std::string stored = "Subject: replaced\r\n\r\nother\r\n";
        Add(uid, "000010", stored);
        Run(Imap4CmdFetch, "FETCH", kItems);
        EXPECT_EQ(sent(), FreshAnswer(f.message));
        // The bytes themselves are never cached.
        Run(Imap4CmdFetch, "FETCH", "1 BODY.PEEK[]");
        EXPECT_EQ(sent(), "* 1 FETCH (BODY[] {" + std::to_string(stored.size()) + "}\r\n" + stored + ")\r\n");
        std::filesystem::remove(path);
    }
}

TEST_F(FetchCacheTest, AFolderMadeAgainUnderItsNameNeverMeetsOldEntries)
{
    std::string first = "Subject: first\r\n\r\nbody\r\n";
    std::string second = "Subject: other\r\n\r\nbody\r\n";
    ASSERT_EQ(first.size(), second.size());
    Add(1, "000010", first, 1700000000);
    Select();
    Run(Imap4CmdFetch, "FETCH", kItems);
    EXPECT_EQ(sent(), FreshAnswer(first));
    std::uint32_t before = 0;
    ASSERT_EQ(GetUidValidity(&s_), 1);
    before = s_.nUidValidity;

    std::filesystem::remove_all(inbox_);
    std::filesystem::create_directories(inbox_);
    Add(1, "000010", second, 1700000000);
    ASSERT_EQ(GetUidValidity(&s_), 1);
    ASSERT_NE(s_.nUidValidity, before);
    Select();
    Run(Imap4CmdFetch, "FETCH", kItems);
    EXPECT_EQ(sent(), FreshAnswer(second));
}

TEST(FetchCacheBounds, TheOldestEntriesGoFirst)
{
    auto texts = [](size_t length) {
        auto t = std::make_shared<FetchTexts>();
        t->envelope = std::string(length, 'e');
        return t;
    };
    auto key = [](std::uint32_t uid) {
        FetchCacheKey k;
        k.device = 1;
        k.inode = 2;
        k.uidValidity = 3;
        k.uid = uid;
        return k;
    };
    size_t one = texts(100)->Bytes();

    FetchCache byCount(3, 1u << 20);
    for (std::uint32_t uid = 1; uid <= 4; ++uid) {
        byCount.Store(key(uid), texts(100));
    }
    EXPECT_EQ(byCount.Entries(), 3u);
    EXPECT_EQ(byCount.Find(key(1)), nullptr);
    EXPECT_NE(byCount.Find(key(2)), nullptr);
    EXPECT_NE(byCount.Find(key(4)), nullptr);

    // Replacing an entry renews it and counts its bytes once.
    FetchCache byBytes(100, 3 * one);
    for (std::uint32_t uid = 1; uid <= 3; ++uid) {
        byBytes.Store(key(uid), texts(100));
    }
    byBytes.Store(key(1), texts(100));
    EXPECT_EQ(byBytes.Bytes(), 3 * one);
    byBytes.Store(key(4), texts(100));
    EXPECT_EQ(byBytes.Find(key(2)), nullptr);
    EXPECT_NE(byBytes.Find(key(1)), nullptr);
    EXPECT_NE(byBytes.Find(key(3)), nullptr);
    EXPECT_EQ(byBytes.Bytes(), 3 * one);
    // Larger than the whole bound: not kept, nothing else lost.
    byBytes.Store(key(5), texts(4 * one));
    EXPECT_EQ(byBytes.Find(key(5)), nullptr);
    EXPECT_EQ(byBytes.Entries(), 3u);

    // Many replacements of one key leave one entry.
    FetchCache churn(10, 1u << 20);
    for (int i = 0; i < 1000; ++i) {
        churn.Store(key(7), texts(10));
    }
    EXPECT_EQ(churn.Entries(), 1u);
    EXPECT_NE(churn.Find(key(7)), nullptr);
}

} // namespace

namespace {

// Sessions of the process share the cache: finds and stores at once keep
// every entry whole and the bound held.
TEST(FetchCacheBounds, SessionsShareItAtOnce)
{
    FetchCache cache(64, 1u << 20);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, &wrong, t]() {
            for (std::uint32_t i = 0; i < 2000; ++i) {
                FetchCacheKey key;
                key.uid = (i * 7 + static_cast<std::uint32_t>(t)) % 100 + 1;
                if (auto found = cache.Find(key)) {
                    wrong += *found->envelope != std::to_string(key.uid);
                } else {
                    auto texts = std::make_shared<FetchTexts>();
                    texts->envelope = std::to_string(key.uid);
                    cache.Store(key, texts);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.Entries(), 64u);
}

} // namespace
