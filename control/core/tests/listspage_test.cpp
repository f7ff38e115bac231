// The Lists page without a display: the names loaded sorted without case,
// "Add" with its seven values, refusals and the list box's two-step
// duplicate test ("sal" vs "sales"), "Delete" with the members, and the
// list dialog run for the selected list, read back by zovreg.
#include "control/core/listspage.h"

#include "common/listdialog/tests/fakelistport.h"
#include "common/listrecord/listsettings.h"
#include "control/core/tests/aliaslistfixture.h"

namespace {

using Strings = std::vector<std::string>;

class ListsPageTest : public AliasListPageTest {
protected:
    static void StoreList(const std::string& name, const Strings& members = {})
    {
        MakeKey(ListKeyPath(name) + "\\Members");
        for (const std::string& m : members) {
            MakeKey(ListKeyPath(name) + "\\Members\\" + m);
        }
    }
    static Strings Lines(const std::string& text)
    {
        Strings lines;
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            lines.push_back(text.substr(at, nl - at));
            at = nl == std::string::npos ? text.size() : nl + 1;
        }
        return lines;
    }
    static Strings ListKeys() { return Lines(Zovreg({"keys", LISTS_KEY})); }
    static Strings MemberKeys(const std::string& list) { return Lines(Zovreg({"keys", ListKeyPath(list) + "\\Members"})); }
    static std::string Values(const std::string& list) { return Zovreg({"get", ListKeyPath(list)}); }

    FakeListDialogPort dialogs_;
};

// A new list's values as zovreg prints them, in the order written.
const std::string kSevenValues = "ReplyTo\tdword\t1\nMlId\tdword\t0\nMlToken\tsz\t\nBounceAction\tdword\t0\n"
                                 "ModeratorControlJoin\tdword\t0\nModeratorControlLeave\tdword\t0\nWhoCanSend\tdword\t2\n";

TEST_F(ListsPageTest, NamesLoadOnceSortedWithoutCase)
{
    for (const char* name : {"beta", "Alpha", "gamma@dom.test", "ALPHA2"}) {
        StoreList(name);
    }
    CLists page(context_, dialogs_);
    page.OnInitDialog();
    EXPECT_EQ(page.names, (Strings{"Alpha", "ALPHA2", "beta", "gamma@dom.test"}));
    EXPECT_EQ(page.loadedCount, 4);
    page.OnListSelChange(2);
    EXPECT_EQ(page.newListName, "beta");
}

// "Add" of one typed name with "sales" (customised) on the page.
struct AddCase {
    const char* name;
    std::string typed;
    Strings names;      // the page's names afterwards
    Strings boxes;
    Strings keys;       // the Lists key's subkeys afterwards
    bool dialogShown;
};

TEST_F(ListsPageTest, AddMakesTheListWithSevenValuesOrRefusesWithNothingWritten)
{
    const std::string name53(53, 'n');
    const std::string invalid = "The mailing list name is not valid.";
    const AddCase cases[] = {
        {"a new name", "team", {"sales", "team"}, {}, {"sales", "team"}, true},
        {"the same name in the same letters", "sales", {"sales"}, {"already existing name."}, {"sales"}, false},
        {"another case: listed, the existing key opened", "SALES", {"sales", "SALES"}, {}, {"sales"}, true},
        {"a prefix of a listed name is a name of its own", "sal", {"sal", "sales"}, {}, {"sal", "sales"}, true},
        {"53 characters", name53, {name53, "sales"}, {}, {name53, "sales"}, true},
        {"54 characters", std::string(54, 'n'), {"sales"}, {"Enter no more than 53 characters."}, {"sales"}, false},
        {"a blank", "my list", {"sales"}, {invalid}, {"sales"}, false},
        {"a backslash", "a\\b", {"sales"}, {invalid}, {"sales"}, false},
        {"a slash", "a/b", {"sales"}, {invalid}, {"sales"}, false},
        {"a tab", "a\tb", {"sales"}, {invalid}, {"sales"}, false},
        {"a character above 126", "caf\xc3\xa9", {"sales"}, {invalid}, {"sales"}, false},
        {"a dot", ".", {"sales"}, {invalid}, {"sales"}, false},
        {"two dots", "..", {"sales"}, {invalid}, {"sales"}, false},
        {"nothing typed", "", {"sales"}, {}, {"sales"}, false},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZovRoot root("zov-cp-lists");
        boxes_ = RecordingMessagePort();
        dialogs_ = FakeListDialogPort();
        StoreList("sales", {"a@dom.test"});
        SetDword(ListKeyPath("sales"), "ReplyTo", 0);
        SetText(ListKeyPath("sales"), "MlToken", "[sales]");
        const std::string salesValues = Values("sales");

        CLists page(context_, dialogs_);
        page.OnInitDialog();
        page.newListName = c.typed;
        page.AddList();
        EXPECT_EQ(page.names, c.names);
        EXPECT_EQ(BoxTexts(), c.boxes);
        for (const auto& box : boxes_.boxes()) {
            EXPECT_EQ(box.caption, "ZovControl");
            EXPECT_EQ(box.type, MB_OK | MB_ICONSTOP);
        }
        EXPECT_EQ(ListKeys(), c.keys);
        // Opened in another case, the list keeps its values and gets the
        // others of the seven.
        EXPECT_EQ(Values("sales"), c.typed != "SALES" ? salesValues
                                                      : salesValues + "MlId\tdword\t0\nBounceAction\tdword\t0\n"
                                                                      "ModeratorControlJoin\tdword\t0\n"
                                                                      "ModeratorControlLeave\tdword\t0\n"
                                                                      "WhoCanSend\tdword\t2\n");
        ASSERT_EQ(dialogs_.shown.size(), c.dialogShown ? 1u : 0u);
        if (c.dialogShown) {
            EXPECT_EQ(dialogs_.shown[0].name, c.typed);
            EXPECT_EQ(page.names[page.selected], c.typed) << "the new entry is selected";
            EXPECT_TRUE(page.newListName.empty());
            if (c.typed != "SALES") {
                EXPECT_EQ(Values(c.typed), kSevenValues);
                int exit = -1;
                EXPECT_EQ(Zovreg({"keys", ListKeyPath(c.typed) + "\\Members"}, &exit), "");
                EXPECT_EQ(exit, 0) << "the Members key is made";
            }
        }
    }
}

TEST_F(ListsPageTest, DeleteTakesOnlyTheExactNameWithItsMembers)
{
    StoreList("sales", {"a@dom.test", "b@dom.test"});
    StoreList("sales2", {"c@dom.test"});
    CLists page(context_, dialogs_);
    page.OnInitDialog();

    for (const char* typed : {"sal", "SALES"}) {
        page.newListName = typed;
        page.DeleteList();
    }
    EXPECT_EQ(BoxTexts(), (Strings{"name is not found.", "name is not found."}));
    EXPECT_EQ(ListKeys(), (Strings{"sales", "sales2"}));

    page.newListName = "sales";
    page.DeleteList();
    EXPECT_EQ(page.names, Strings{"sales2"});
    EXPECT_EQ(ListKeys(), Strings{"sales2"});
    EXPECT_EQ(MemberKeys("sales2"), Strings{"c@dom.test"});
    EXPECT_TRUE(page.newListName.empty());
    EXPECT_EQ(BoxTexts().size(), 2u) << "no question before the delete";

    page.newListName = "sales2";
    page.DeleteList();
    page.OnSetActive();
    EXPECT_TRUE(page.names.empty()) << "an emptied page is not loaded again";
}

TEST_F(ListsPageTest, MembersOpensTheSelectedListAndOkStoresEveryValue)
{
    StoreList("team", {"m1@dom.test"});
    SetText(ListKeyPath("team"), "ListPassword", "secret");
    SetDword(ListKeyPath("team"), "WhoCanSend", 3);
    SetDword(ListKeyPath("team"), "MaxDivide", 5);
    SetDword(ListKeyPath("team"), "DomainDivide", 2);
    CLists page(context_, dialogs_);
    page.OnInitDialog();

    page.EditListSettings(); // nothing selected
    EXPECT_TRUE(dialogs_.shown.empty());

    page.OnListSelChange(0);
    dialogs_.scripts.push_back([](ListDialog& d) {
        d.values.settings.subjectTag = "[team]";
        d.values.newMember = "m2@dom.test";
        d.AddListMember();
        return false; // Cancel: the member stays, no value is written
    });
    page.EditListSettings();
    EXPECT_EQ(MemberKeys("team"), (Strings{"m1@dom.test", "m2@dom.test"}));
    EXPECT_EQ(Values("team"), "ListPassword\tsz\tsecret\nWhoCanSend\tdword\t3\nMaxDivide\tdword\t5\n"
                              "DomainDivide\tdword\t2\n");

    dialogs_.scripts.push_back([](ListDialog& d) {
        EXPECT_EQ(d.values.name, "team");
        EXPECT_TRUE(d.values.settings.password.empty()) << "the stored password is never shown";
        EXPECT_EQ(d.values.settings.whoCanPost, kPostModerator);
        d.values.settings.subjectTag = std::string(255, 's');
        d.values.settings.bouncesTo = "owner@dom.test";
        d.values.settings.bounceAction = 2;
        return true;
    });
    page.EditListSettings();
    ASSERT_EQ(dialogs_.shown.size(), 2u);
    EXPECT_EQ(Values("team"),
              "ListPassword\tsz\tsecret\nWhoCanSend\tdword\t3\nMaxDivide\tdword\t5\nDomainDivide\tdword\t5\n"
              "NoFrom\tdword\t0\nReplyTo\tdword\t1\nExtendHeader\tdword\t1\nMlId\tdword\t0\nMlToken\tsz\t" +
                  std::string(255, 's') +
                  "\nListSave\tdword\t0\nListSaveFolder\tsz\t\nAutoModule\tsz\t\nBounceAction\tdword\t2\n"
                  "BouncesTo\tsz\towner@dom.test\nModeratorControlJoin\tdword\t0\nModeratorControlLeave\tdword\t0\n"
                  "NoReply\tdword\t0\n");
    EXPECT_EQ(ReadListSettings(ListKeyPath("team").c_str()).subjectTag, std::string(255, 's'))
        << "the longest tag reads back whole";
}

TEST_F(ListsPageTest, TheDialogsMembersKeepToTheNameRules)
{
    StoreList("team");
    const std::string file = root_.path() + "/members.txt";
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("# staff\r\nann@dom.test\r\n \r\na/b@dom.test\r\n..\r\n\r\nbob@dom.test\n", f);
        std::fclose(f);
    }
    dialogs_.fileAnswers.push_back(file);
    dialogs_.scripts.push_back([](ListDialog& d) {
        for (const char* typed : {"a b@dom.test", "a/b@dom.test", ".", "..", "x\\y@dom.test", "ok@dom.test"}) {
            d.values.newMember = typed;
            d.AddListMember();
        }
        d.ImportListMembers();
        return false;
    });
    CLists page(context_, dialogs_);
    page.OnInitDialog();
    page.OnListSelChange(0);
    page.EditListSettings();
    const std::string invalid = "The member name is not valid.";
    EXPECT_EQ(BoxTexts(), (Strings{invalid, invalid, invalid, invalid, invalid}));
    // The import drops the CR before each LF and skips what the rule refuses.
    EXPECT_EQ(MemberKeys("team"), (Strings{"ann@dom.test", "bob@dom.test", "ok@dom.test"}));
}

} // namespace
