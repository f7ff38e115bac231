// The table editors: a missing table is made in etc/zov/ from its template
// (the bytes of the fixture files), an existing one is opened as it is, and
// a table that cannot be made gets a box naming it and no editor. A stand-in
// $VISUAL records the file it was given, keeps what it saw and appends a
// line, as a person editing the table would.
#include "common/tabletemplates/tabletemplates.h"
#include "control/core/filterpage.h"
#include "control/core/relaypage.h"
#include "control/core/tableeditor.h"
#include "control/core/tests/controltest.h"
#include "delivery/nexthop/gateway.h"
#include "tests/support/testfiles.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char kEditorLine[] = "edited\r\n";

// The stand-in editor: what it was given goes to $ZOV_TEST_OUT.seen, then
// it appends a line ($ZOV_TEST_LINE, else "edited"), and only then records
// the path, so a recorded path means the edit is done.
constexpr const char kEditor[] = R"(#!/bin/sh
cat "$1" > "$ZOV_TEST_OUT.seen"
printf '%s\r\n' "${ZOV_TEST_LINE:-edited}" >> "$1"
printf '%s\n' "$1" >> "$ZOV_TEST_OUT"
)";

// Drops CAP_DAC_OVERRIDE from this thread while it lives, so that a
// read-only directory refuses a root test as it refuses everyone else.
class WithoutDacOverride {
public:
    WithoutDacOverride()
    {
        ok_ = syscall(SYS_capget, &header_, saved_) == 0;
        if (ok_) {
            __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
            reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
            ok_ = syscall(SYS_capset, &header_, reduced) == 0;
        }
    }
    ~WithoutDacOverride()
    {
        if (ok_) {
            syscall(SYS_capset, &header_, saved_);
        }
    }
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool ok_ = false;
};

std::string Fixture(const std::string& name)
{
    std::string text = testfiles::ReadFile(std::string(ZOV_SOURCE_DIR) + "/control/core/tests/fixtures/" + name);
    EXPECT_FALSE(text.empty()) << name;
    return text;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class TableEditorTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        R = root_.path();
        etc_ = R + "/etc/zov";
        fs::create_directories(etc_);
        fs::create_directories(R + "/bin");
        {
            std::ofstream out(R + "/bin/visual", std::ios::binary);
            out << kEditor;
        }
        ASSERT_EQ(chmod((R + "/bin/visual").c_str(), 0755), 0);
        out_ = R + "/editor.out";
        setenv("ZOV_TEST_OUT", out_.c_str(), 1);
        setenv("VISUAL", (R + "/bin/visual").c_str(), 1);
    }
    void TearDown() override
    {
        ControlTest::TearDown();
        unsetenv("VISUAL");
        unsetenv("ZOV_TEST_OUT");
        unsetenv("ZOV_TEST_LINE");
        chmod(etc_.c_str(), 0755);
    }

    // The paths the editor was run on, once it has run `count` times.
    std::vector<std::string> Edited(size_t count)
    {
        EXPECT_TRUE(testfiles::WaitFor([&] { return Lines(testfiles::ReadFile(out_)).size() >= count; }))
            << "the editor did not run";
        return Lines(testfiles::ReadFile(out_));
    }
    std::string Seen() { return testfiles::ReadFile(out_ + ".seen"); }
    std::vector<std::string> EtcNames()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(etc_)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string R;
    std::string etc_;
    std::string out_;
    PanelContext context_;
};

TEST(TableTemplates, MatchTheirFixturesByteForByte)
{
    struct Case {
        std::string_view text;
        const char* fixture;
        std::vector<size_t> rules; // lines that are no comment
    };
    const Case cases[] = {
        {kGatewayTableTemplate, "gateway.dat", {}}, {kRelayTableTemplate, "effect.dat", {41, 42}},
        {kOrdbTableTemplate, "ordb.dat", {5}},      {kOrdbPassTableTemplate, "passdb.dat", {5}},
        {kFilterFileTemplate, "filter.dat", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string fixture = Fixture(c.fixture);
        EXPECT_EQ(std::string(c.text), fixture);
        // The fixture itself: CR LF throughout, every line a comment but
        // the rules (line 41 of effect.dat is the empty line before its rule).
        std::vector<std::string> lines = Lines(fixture);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            ASSERT_TRUE(!line.empty() && line.back() == '\r') << "line " << i + 1;
            bool rule = std::find(c.rules.begin(), c.rules.end(), i + 1) != c.rules.end();
            EXPECT_EQ(line[0] != '\'', rule) << "line " << i + 1 << ": " << line;
        }
    }
    // What is easy to get wrong by a character.
    struct Line {
        const char* fixture;
        size_t line;
        std::string text;
    };
    const Line lines[] = {
        {"gateway.dat", 1, "'" + std::string(87, '-')},
        {"gateway.dat", 8, "'note 1) It handles as the comment line when a quotation(') or a blank is inserted in "},
        {"gateway.dat", 9, "'        the head of the line."},
        {"gateway.dat", 12, "'example.com,mail.example.com,25"},
        {"effect.dat", 42, "#blank false"},
        {"ordb.dat", 5, "relays.example.com"},
        {"passdb.dat", 5, "127.0.0.1"},
        {"filter.dat", 6, "'" + std::string(66, '-')},
        {"filter.dat", 2, "'As for this file, the characteristic of the virus and "},
        {"filter.dat", 30, "'" + std::string(54, '-')},
    };
    for (const Line& l : lines) {
        std::vector<std::string> got = Lines(Fixture(l.fixture));
        ASSERT_GE(got.size(), l.line) << l.fixture;
        EXPECT_EQ(got[l.line - 1], l.text + "\r") << l.fixture << " line " << l.line;
    }
}

TEST_F(TableEditorTest, EachEditorMakesItsMissingTableAndOpensIt)
{
    CRelay relay(context_);
    CVilus filter(context_);
    filter.OnFilterCheck(true);
    struct Case {
        const char* name;
        std::function<void()> press;
        const char* fixture;
    };
    const Case cases[] = {
        {"gateway.dat", [] { EditGatewayTable(); }, "gateway.dat"},
        {"effect.dat", [&] { relay.OnSettingTable(); }, "effect.dat"},
        {"ordb.dat", [&] { relay.OnOrdbTable(); }, "ordb.dat"},
        {"passdb.dat", [&] { relay.OnOrdbPassTable(); }, "passdb.dat"},
        {"virus.dat", [&] { filter.OnEditVirusFilter(); }, "filter.dat"},
        {"mail.dat", [&] { filter.OnEditMailFilter(); }, "filter.dat"},
    };
    std::vector<std::string> made;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string path = etc_ + "/" + c.name;
        EXPECT_EQ(PanelTablePath(c.name), path);
        c.press();
        std::vector<std::string> edited = Edited(i + 1);
        ASSERT_EQ(edited.size(), i + 1);
        EXPECT_EQ(edited.back(), path);
        // The editor got the whole template; the edit is kept.
        EXPECT_EQ(Seen(), Fixture(c.fixture));
        EXPECT_EQ(testfiles::ReadFile(path), Fixture(c.fixture) + kEditorLine);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        made.push_back(c.name);
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(EtcNames(), made) << "no temporary file stays behind";

    // An editor that cannot be started is no news: the table is made all
    // the same.
    fs::remove(etc_ + "/passdb.dat");
    setenv("VISUAL", (R + "/bin/no-such-editor").c_str(), 1);
    relay.OnOrdbPassTable();
    EXPECT_EQ(testfiles::ReadFile(etc_ + "/passdb.dat"), Fixture("passdb.dat"));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
}

TEST_F(TableEditorTest, TheAgentRoutesByTheMadeGatewayTableOnlyOnceALineIsAdded)
{
    setenv("ZOV_TEST_LINE", "example.org,127.0.0.1,2525", 1);
    EditGatewayTable();
    ASSERT_EQ(Edited(1), std::vector<std::string>{etc_ + "/gateway.dat"});
    EXPECT_EQ(Seen(), Fixture("gateway.dat"));
    std::string host;
    int port = 0;
    int ssl = 0;
    // The template's example is a comment.
    EXPECT_EQ(ReadGatewayTable("example.com", &host, &port, &ssl), 0);
    EXPECT_EQ(host, "");
    EXPECT_EQ(ReadGatewayTable("example.org", &host, &port, &ssl), 1);
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, 2525);
    EXPECT_EQ(ssl, 0);
}

TEST_F(TableEditorTest, AnExistingTableIsOpenedAsItIs)
{
    const std::string elsewhere = R + "/shared-gateway.dat";
    {
        std::ofstream(etc_ + "/ordb.dat", std::ios::binary);
        std::ofstream(elsewhere, std::ios::binary) << "*,smarthost.example.net,25\r\n";
    }
    fs::create_symlink(elsewhere, etc_ + "/gateway.dat");
    CRelay relay(context_);
    struct Case {
        const char* name;
        std::function<void()> press;
        std::string seen;  // what the editor was given
        std::string after; // what the file holds after its edit
    };
    const std::string effect = Fixture("effect.dat");
    const Case cases[] = {
        // Pressed twice: the second press opens the edited file.
        {"effect.dat", [&] { relay.OnSettingTable(); }, effect, effect + kEditorLine},
        {"effect.dat", [&] { relay.OnSettingTable(); }, effect + kEditorLine, effect + kEditorLine + kEditorLine},
        // An empty table stays empty; a link to a table is followed for reading.
        {"ordb.dat", [&] { relay.OnOrdbTable(); }, "", kEditorLine},
        {"gateway.dat", [] { EditGatewayTable(); }, "*,smarthost.example.net,25\r\n",
         std::string("*,smarthost.example.net,25\r\n") + kEditorLine},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.name);
        c.press();
        std::vector<std::string> edited = Edited(i + 1);
        ASSERT_EQ(edited.size(), i + 1);
        EXPECT_EQ(edited.back(), etc_ + "/" + c.name);
        EXPECT_EQ(Seen(), c.seen);
        EXPECT_EQ(testfiles::ReadFile(etc_ + "/" + c.name), c.after);
    }
    EXPECT_TRUE(fs::is_symlink(etc_ + "/gateway.dat"));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
}

TEST_F(TableEditorTest, ATableThatCannotBeMadeGetsABoxAndNoEditor)
{
    CRelay relay(context_);
    CVilus filter(context_); // switched off: its buttons do nothing
    const std::string planted = R + "/planted";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> press;
        const char* name;
        const char* error; // "" for no box
    };
    const Case cases[] = {
        {"a dangling link at the name", [&] { fs::create_symlink(planted, etc_ + "/effect.dat"); },
         [&] { relay.OnSettingTable(); }, "effect.dat", "The file exists. (80)"},
        {"a directory at the name", [&] { fs::create_directory(etc_ + "/ordb.dat"); }, [&] { relay.OnOrdbTable(); },
         "ordb.dat", "The file exists. (80)"},
        {"a read-only etc/zov", [&] { ASSERT_EQ(chmod(etc_.c_str(), 0555), 0); },
         [&] {
             WithoutDacOverride guard;
             ASSERT_TRUE(guard.ok());
             relay.OnOrdbPassTable();
         },
         "passdb.dat", "Access is denied. (5)"},
        {"no etc/zov", [&] { fs::remove_all(etc_); }, [] { EditGatewayTable(); }, "gateway.dat",
         "The path was not found. (3)"},
        {"the filter switched off", [&] { fs::create_directories(etc_); }, [&] { filter.OnEditVirusFilter(); },
         "virus.dat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        c.press();
        std::string path = etc_ + "/" + c.name;
        EXPECT_EQ(TakeBoxes(), *c.error ? std::vector<std::string>{path + " could not be created.\n" + c.error}
                                    : std::vector<std::string>{});
        EXPECT_FALSE(fs::is_regular_file(path));
        chmod(etc_.c_str(), 0755);
    }
    EXPECT_FALSE(fs::exists(planted)) << "the link was followed";
    EXPECT_FALSE(fs::exists(out_));

    // A table that can be made after all: the editor's first and only run.
    filter.OnFilterCheck(true);
    filter.OnEditMailFilter();
    EXPECT_EQ(Edited(1), std::vector<std::string>{etc_ + "/mail.dat"});
    EXPECT_EQ(EtcNames(), std::vector<std::string>{"mail.dat"});
}

} // namespace
