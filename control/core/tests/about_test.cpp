// The About page's version search (pattern by component, the buffer
// boundary, the cuts) on written files and on the suite's own programs;
// its texts; and what the two pages outside the sheet store.
#include "control/core/aboutpage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/settings.h"
#include "delivery/zovds/settings.h"
#include "platform/base/root.h"
#include "tests/support/temproot.h"

namespace {

const std::string kNul(1, '\0');

class AboutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        SetManagerMessagePort(&port_);
    }
    void TearDown() override { SetManagerMessagePort(nullptr); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = root_.path() + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    ScopedZovRoot root_{"zov-about"};
    RecordingMessagePort port_;
};

struct VersionCase {
    const char* name;
    const char* component;
    std::string bytes;
    std::string expected;
};

TEST_F(AboutTest, VersionSearchTakesThePatternOfTheComponentAndCutsTheText)
{
    using namespace std::string_literals;
    const VersionCase cases[] = {
        {"readme: v2. up to the blank", "README-EN.TXT", "ZOV Mail Server v2.30 Release\r\n", "2.30"},
        {"readme pattern without case", "ReadMe.txt", "see (2.99) v2.31a more", "2.31a"},
        {"program: (2. up to the )", "Zovds.exe", "\177ELF\0\0(2.33)\0"s, "2.33"},
        {"a digit must follow", "Zovds.exe", "(2.x1) (2.26)"s, "2.26"},
        {"four characters before a NUL", "Zovds.exe", "(2.3\0(2.26)"s, "2.26"},
        {"exactly four characters", "Zovds.exe", "(2.33\0"s, "2.33"},
        {"manager: NUL then 2.", "Manager.exe", "(2.99)"s + kNul + "2.21" + kNul, "2.21"},
        {"manager pattern needs the NUL", "Manager.exe", "x2.21 (2.99)"s, "unknown version"},
        {"zovmanager takes the program pattern", "zovmanager", kNul + "2.21" + kNul + "(2.77)", "2.77"},
        {"a line break is kept up to the blank", "Zovpop3d.exe", "(2.26\nbuild 7)"s, "2.26\nbuild"},
        {"at most 127 characters", "Zovds.exe", "(2." + std::string(300, '5'), "2." + std::string(125, '5')},
        {"no match", "Zovds.exe", "version 2.33", "unknown version"},
        {"empty file", "Zovds.exe", "", "unknown version"},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadComponentVersion(c.component, Write("file", c.bytes)), c.expected);
    }
    EXPECT_EQ(ReadComponentVersion("Zovds.exe", root_.path() + "/missing"), "unknown version");
}

// Every way "(2.34)" can lie across the end of the first or second piece
// read, with the version's own tail in the piece after.
TEST_F(AboutTest, VersionSearchFindsAMatchAcrossTheReadBoundary)
{
    const std::string version = "(2.34 rest)";
    for (size_t boundary : {kVersionReadBuffer, 2 * kVersionReadBuffer}) {
        for (size_t before = 1; before <= version.size(); ++before) {
            SCOPED_TRACE("boundary " + std::to_string(boundary) + ", bytes before it " + std::to_string(before));
            std::string bytes(boundary - before, 'x');
            bytes += version;
            bytes += std::string(20, '\0');
            EXPECT_EQ(ReadComponentVersion("Zovrs.exe", Write("file", bytes)), "2.34");
        }
    }
    // A version text that runs on into the next piece is copied whole.
    std::string bytes(kVersionReadBuffer - 2, 'x');
    bytes += "(2.5" + std::string(100, '7') + ")";
    EXPECT_EQ(ReadComponentVersion("Zovrs.exe", Write("file", bytes)), "2.5" + std::string(100, '7'));
}

// The suite's own programs: the first match in each binary is its version.
// The two access servers share one framework library, yet each binary
// holds only its own program record, so neither finds the other's version.
TEST_F(AboutTest, VersionSearchReadsTheBuiltPrograms)
{
    const std::string bin = ZOV_BIN_DIR;
    EXPECT_EQ(ReadComponentVersion("Zovds.exe", bin + "/zovds"), "2.33");
    EXPECT_EQ(ReadComponentVersion("Zovpop3d.exe", bin + "/zovpop3d"), "2.26");
    EXPECT_EQ(ReadComponentVersion("Zovimap4d.exe", bin + "/zovimap4d"), "2.04");
    EXPECT_EQ(ReadComponentVersion("Manager.exe", bin + "/zovmanager"), "2.21");
    // By its Linux name the manager would be searched for "(2.".
    EXPECT_NE(ReadComponentVersion("zovmanager", bin + "/zovmanager"), "2.21");
}

TEST_F(AboutTest, PageTextsListEveryComponentAndAreRebuiltAtEachShowing)
{
    PanelContext context;
    context.programDir = root_.path() + "/bin";
    Write("bin/zovrs", "(2.10)");
    Write("bin/zovmanager", kNul + "2.21" + kNul);
    CAbout page(context);
    page.OnSetActive();
    EXPECT_EQ(page.title, "ZOV Mail Server (unknown version)");
    EXPECT_EQ(page.components, "COMPONENT LIST\r\n"
                               "-----------------------------------------\r\n"
                               "   ZOVRS       2.10\r\n"
                               "   ZOVDS       unknown version\r\n"
                               "   ZOVPOP3D    unknown version\r\n"
                               "   ZOVIMAP4D   unknown version\r\n"
                               "   ZOV Control 2.27\r\n"
                               "   ZOV Manager 2.21\r\n"
                               "-----------------------------------------\r\n");

    Write("etc/zov/README-EN.TXT", "ZOV Mail Server v2.40 for Linux\r\n");
    Write("bin/zovds", "(2.33)");
    page.OnSetActive();
    EXPECT_EQ(page.title, "ZOV Mail Server (2.40)");
    EXPECT_NE(page.components.find("   ZOVDS       2.33\r\n"), std::string::npos);

    // The title line holds 80 characters whatever the readme says.
    Write("etc/zov/README-EN.TXT", "v2." + std::string(120, '1'));
    page.OnSetActive();
    EXPECT_EQ(page.title, "ZOV Mail Server (2." + std::string(80 - 19, '1'));
}

TEST_F(AboutTest, AttachmentPageStoresWhatTheDeliveryAgentReads)
{
    RegEnsureKey(nullptr, kZovrsKey);
    PanelContext context;
    CAutoFile page(context);
    EXPECT_FALSE(page.LimitEnabled());
    page.announce = true;
    EXPECT_TRUE(page.LimitEnabled());
    page.annLimit = false;
    page.mixPriority = 1;
    for (const char* const* item = AutoFileCharsets(); *item; ++item) {
        page.defaultCode = *item;
        EXPECT_TRUE(page.CheckApply()) << *item;
    }
    page.defaultCode = "iso-2022-jp (Japanese)";
    ASSERT_TRUE(page.CheckApply());
    page.OnApply();
    DeliveryAgentSettings s;
    LoadDeliveryAgentSettings(s);
    EXPECT_EQ(s.Announce, 1u);
    EXPECT_EQ(s.AnnLimit, 0u);
    EXPECT_EQ(s.DefaultCode, "iso-2022-jp");
    EXPECT_EQ(RegReadDwordRoot(nullptr, kZovrsKey, "MixPriority", 9), 1u);
    EXPECT_TRUE(port_.boxes().empty());

    // A code the agent's buffer cannot hold is refused before any write.
    page.defaultCode = std::string(32, 'c');
    page.announce = false;
    EXPECT_FALSE(page.CheckApply());
    ASSERT_EQ(port_.boxes().size(), 1u);
    EXPECT_EQ(port_.boxes()[0].text, "DefaultCode: at most 31 characters");
    LoadDeliveryAgentSettings(s);
    EXPECT_EQ(s.Announce, 1u);
}

class ScriptedChooser : public SslFileChooser {
public:
    std::vector<std::string> titles;
    std::vector<std::string> picks; // "" = cancelled
    bool Run(const std::string& title, const std::string& filter, std::string& path) override
    {
        EXPECT_EQ(filter, "Files (*.pem)|*.pem|All Files (*.*)|*.*||");
        titles.push_back(title);
        path = picks.front();
        picks.erase(picks.begin());
        return !path.empty();
    }
};

TEST_F(AboutTest, CertificatePageFillsTheEmptyFieldsOfItsKindAndStoresThemAll)
{
    for (const char* k : {kZovrsKey, kZovpop3dKey, kZovimap4dKey}) {
        RegEnsureKey(nullptr, k);
    }
    PanelContext context;
    ScriptedChooser chooser;
    chooser.picks = {"/etc/ssl/pop3.pem", "/etc/ssl/smtp.pem", "", "/etc/ssl/imap.key"};
    Cssl page(context, chooser);
    page.OnView(Cssl::kPop3, false); // fills all three
    page.OnView(Cssl::kSmtp, false); // only its own
    page.OnView(Cssl::kSmtp, true);  // cancelled
    page.OnView(Cssl::kImap4, true);
    EXPECT_EQ(chooser.titles, (std::vector<std::string>{"Certificate file(POP3)", "Certificate file(SMTP)",
                                                        "Private key file(SMTP)", "Private key file(IMAP4)"}));
    page.OnApply();
    auto text = [](const char* key, const char* name) {
        char buf[256] = {};
        RegReadStringRoot(nullptr, key, name, "<none>", buf, sizeof buf);
        return std::string(buf);
    };
    EXPECT_EQ(text(kZovrsKey, "Certificate"), "/etc/ssl/smtp.pem");
    EXPECT_EQ(text(kZovpop3dKey, "Certificate"), "/etc/ssl/pop3.pem");
    EXPECT_EQ(text(kZovimap4dKey, "Certificate"), "/etc/ssl/pop3.pem");
    for (const char* k : {kZovrsKey, kZovpop3dKey, kZovimap4dKey}) {
        EXPECT_EQ(text(k, "Private-Key"), "/etc/ssl/imap.key") << k;
    }
}

} // namespace
