// The Aliases page without a display: the rows loaded whole and in key
// order, the handlers of "OK" and "Delete" with their refusals, the
// renumbering save read back by zovreg, an untouched page that writes
// nothing, and the one transaction seen from another process through the
// delivery agent's alias reader.
#include "control/core/aliasespage.h"

#include "common/aliasrecord/aliasrecord.h"
#include "control/core/tests/aliaslistfixture.h"

#include <filesystem>

namespace {

class AliasesPageTest : public AliasListPageTest {
protected:
    static void StoreKey(const std::string& keyName, const std::string& alias, const std::string& target)
    {
        MakeKey(AliasKeyPath(keyName));
        SetText(AliasKeyPath(keyName), kAliasValueName, alias);
        SetText(AliasKeyPath(keyName), kMappedToValueName, target);
    }
    static std::vector<std::string> KeyNames()
    {
        std::vector<std::string> names;
        std::string out = Zovreg({"keys", ALIASES_KEY});
        for (size_t at = 0; at < out.size();) {
            size_t nl = out.find('\n', at);
            names.push_back(out.substr(at, nl - at));
            at = nl == std::string::npos ? out.size() : nl + 1;
        }
        return names;
    }
    // "Alias -> MappedTo" of each key, in key order, read by zovreg.
    static std::vector<std::string> StoredPairs()
    {
        std::vector<std::string> pairs;
        for (const std::string& name : KeyNames()) {
            std::string values = Zovreg({"get", AliasKeyPath(name)});
            pairs.push_back(name + ": " + values);
        }
        return pairs;
    }
};

TEST_F(AliasesPageTest, KeysThreeSevenTwelveLoadInOrderAndSaveAsOneTwoThree)
{
    // A quote, a text over the page's 260-byte rows: loaded and kept whole.
    const std::string longTarget(300, 't');
    StoreKey("00000012", "c@dom.test", longTarget);
    StoreKey("00000003", "a\"quoted@dom.test", "alice");
    StoreKey("00000007", "b*", "*@dom2.test");

    CAliases page(context_);
    page.OnInitDialog();
    EXPECT_EQ(page.loadedCount, 3);
    ASSERT_EQ(page.rows.size(), 3u);
    EXPECT_EQ(AliasRowText(page.rows[0]), "\"a\"quoted@dom.test\" -> \"alice\"");
    EXPECT_EQ(AliasRowText(page.rows[1]), "\"b*\" -> \"*@dom2.test\"");
    EXPECT_EQ(page.rows[2].target, longTarget);

    page.aliasText = "d";
    page.targetText = "dave";
    ASSERT_TRUE(page.OnAliasOk());
    page.OnApply();
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(StoredPairs(), (std::vector<std::string>{
                                 "00000001: Alias\tsz\ta\"quoted@dom.test\nMappedTo\tsz\talice\n",
                                 "00000002: Alias\tsz\tb*\nMappedTo\tsz\t*@dom2.test\n",
                                 "00000003: Alias\tsz\tc@dom.test\nMappedTo\tsz\t" + longTarget + "\n",
                                 "00000004: Alias\tsz\td\nMappedTo\tsz\tdave\n",
                             }));
    // Bytes as stored: REG_SZ of the text's length, without a NUL.
    std::string exported = Zovreg({"export", AliasKeyPath("00000004")});
    EXPECT_NE(exported.find("value\tAlias\t1\t64\n"), std::string::npos) << exported;
    EXPECT_NE(exported.find("value\tMappedTo\t1\t64617665\n"), std::string::npos) << exported;
}

// One run of the page's handlers from two loaded rows.
struct HandlerCase {
    const char* name;
    void (*act)(CAliases&);
    std::vector<std::string> rows;  // row texts afterwards
    std::vector<std::string> boxes;
    bool stored;                    // whether Apply then rewrote the key
};

TEST_F(AliasesPageTest, OkAndDeleteEditTheRowsAndRefuseWhatCannotBeStored)
{
    const std::string a1 = "\"a\" -> \"alice\"";
    const std::string b1 = "\"b\" -> \"bob\"";
    const std::string invalid = "It has an invalid character.";
    const std::string tooLong = "Aliases and name: at most 251 characters together";
    const HandlerCase cases[] = {
        {"nothing selected: appended",
         [](CAliases& p) { p.aliasText = "c", p.targetText = "carol", p.OnAliasOk(); },
         {a1, b1, "\"c\" -> \"carol\""}, {}, true},
        {"the selected row's alias: its target replaced in place",
         [](CAliases& p) { p.OnAliasSelChange(0), p.targetText = "anne", p.OnAliasOk(); },
         {"\"a\" -> \"anne\"", b1}, {}, true},
        {"the alias changed too: a new row, the selected one stays",
         [](CAliases& p) { p.OnAliasSelChange(0), p.aliasText = "A", p.OnAliasOk(); },
         {a1, b1, "\"A\" -> \"alice\""}, {}, true},
        {"an empty target: no row, but the page counts as changed",
         [](CAliases& p) { p.aliasText = "c", p.OnAliasOk(); }, {a1, b1}, {}, true},
        {"a quote in the alias", [](CAliases& p) { p.aliasText = "c\"", p.targetText = "carol", p.OnAliasOk(); },
         {a1, b1}, {invalid}, false},
        {"a tab in the target", [](CAliases& p) { p.aliasText = "c", p.targetText = "car\tol", p.OnAliasOk(); },
         {a1, b1}, {invalid}, false},
        {"a character above 126", [](CAliases& p) { p.aliasText = "c\xc3\xa9", p.targetText = "x", p.OnAliasOk(); },
         {a1, b1}, {invalid}, false},
        {"251 characters together",
         [](CAliases& p) { p.aliasText = std::string(1, 'c'), p.targetText = std::string(250, 't'), p.OnAliasOk(); },
         {a1, b1, "\"c\" -> \"" + std::string(250, 't') + "\""}, {}, true},
        {"252 characters together",
         [](CAliases& p) { p.aliasText = std::string(2, 'c'), p.targetText = std::string(250, 't'), p.OnAliasOk(); },
         {a1, b1}, {tooLong}, false},
        {"delete the selected row", [](CAliases& p) { p.OnAliasSelChange(1), p.OnAliasDelete(); }, {a1}, {}, true},
        {"delete with none selected", [](CAliases& p) { p.OnAliasDelete(); }, {a1, b1}, {}, true},
        {"delete every row",
         [](CAliases& p) { p.OnAliasSelChange(0), p.OnAliasDelete(), p.OnAliasSelChange(0), p.OnAliasDelete(); },
         {}, {}, true},
    };
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZovRoot root("zov-cp-aliases");
        boxes_ = RecordingMessagePort();
        StoreKey("00000005", "a", "alice");
        StoreKey("00000009", "b", "bob");
        CAliases page(context_);
        page.OnInitDialog();
        c.act(page);
        std::vector<std::string> texts;
        for (const AliasRow& row : page.rows) {
            texts.push_back(AliasRowText(row));
        }
        EXPECT_EQ(texts, c.rows);
        EXPECT_EQ(BoxTexts(), c.boxes);
        for (const auto& box : boxes_.boxes()) {
            EXPECT_EQ(box.caption, "ZovControl");
        }
        if (!c.boxes.empty()) {
            // Refused: the edits stay for the person to mend.
            EXPECT_FALSE(page.aliasText.empty() && page.targetText.empty());
        }
        page.OnSetActive(); // a later showing loads nothing again, an emptied page included
        page.OnApply();
        std::vector<std::string> keys = KeyNames();
        if (!c.stored) {
            EXPECT_EQ(keys, (std::vector<std::string>{"00000005", "00000009"}));
            continue;
        }
        ASSERT_EQ(keys.size(), c.rows.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i], AliasKeyName(i + 1));
            std::string alias = Zovreg({"get", AliasKeyPath(keys[i]), kAliasValueName});
            std::string target = Zovreg({"get", AliasKeyPath(keys[i]), kMappedToValueName});
            EXPECT_EQ(AliasRowText({alias.substr(9, alias.size() - 10), target.substr(12, target.size() - 13)}),
                      c.rows[i]);
        }
    }
}

TEST_F(AliasesPageTest, AnUntouchedPageLeavesTheAliasesOthersMadeMeanwhile)
{
    StoreKey("00000003", "a", "alice");
    CAliases page(context_);
    page.OnInitDialog();
    page.OnSetActive();
    StoreKey("00000004", "b", "bob"); // the account manager, while the sheet is open
    page.OnApply();
    EXPECT_EQ(KeyNames(), (std::vector<std::string>{"00000003", "00000004"}));
}

TEST_F(AliasesPageTest, NoAliasesKeyLoadsNothingAndSaveMakesIt)
{
    std::vector<AliasRow> rows;
    EXPECT_EQ(LoadAliases(ALIASES_KEY, rows), 0);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(SaveAliases(ALIASES_KEY, {{"x", "y"}}), ERROR_SUCCESS);
    EXPECT_EQ(KeyNames(), std::vector<std::string>{"00000001"});
    // A key below an alias key does not stop the clearing.
    MakeKey(AliasKeyPath("00000001") + "\\stray");
    EXPECT_EQ(SaveAliases(ALIASES_KEY, {}), ERROR_SUCCESS);
    int exit = -1;
    EXPECT_EQ(Zovreg({"keys", ALIASES_KEY}, &exit), "");
    EXPECT_EQ(exit, 0) << "the Aliases key stays, without subkeys";
}

TEST_F(AliasesPageTest, TheAgentSeesTheOldSetUntilTheNewOneIsWhole)
{
    StoreKey("00000001", "old@dom.test", "old-target@dom.test");
    // The agent's reader in another process, as the running service is.
    auto agentMaps = [](const std::string& address) {
        std::string probe = std::filesystem::relative(ZOV_ALIAS_PROBE, ZOV_BIN_DIR).string();
        std::string out = Tool(probe, {address});
        return out.empty() ? std::string("<no answer>") : out.substr(0, out.size() - 1);
    };
    ASSERT_EQ(agentMaps("old@dom.test"), "old-target@dom.test");

    std::vector<std::string> inside;
    LONG rc = SaveAliases(ALIASES_KEY, {{"new@dom.test", "new-target@dom.test"}, {"new2@dom.test", "x@dom.test"}}, [&] {
        inside.push_back(agentMaps("old@dom.test"));
        inside.push_back(agentMaps("new@dom.test"));
    });
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(inside, (std::vector<std::string>{"old-target@dom.test", "-"}));
    EXPECT_EQ(agentMaps("old@dom.test"), "-");
    EXPECT_EQ(agentMaps("new@dom.test"), "new-target@dom.test");
}

} // namespace
