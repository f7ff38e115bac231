// The sheet's rules on pages that record what they are asked: made at the
// first showing only, OK and Apply on the made pages in tab order, and a
// refusal anywhere leaving every page unwritten.
#include "control/core/sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Core() answers with the page itself, so calls through the SheetPage side and the ControlPage
// side land in one list, and their order across both can be compared.
class RecordingPage : public ControlPage, public SheetPage {
public:
    RecordingPage(int tab, Events& events, bool refuse) : tab_(std::to_string(tab)), events_(events), refuse_(refuse) {}
    const char* Title() const override { return "page"; }
    void OnInitDialog() override { events_.push_back("init " + tab_); }
    void OnSetActive() override { events_.push_back("active " + tab_); }
    bool CheckApply() override
    {
        events_.push_back("check " + tab_);
        return !refuse_;
    }
    void OnApply() override { events_.push_back("apply " + tab_); }
    ControlPage& Core() override { return *this; }
    void StoreToCore() override { events_.push_back("store " + tab_); }
    void LoadFromCore() override { events_.push_back("load " + tab_); }

private:
    std::string tab_;
    Events& events_;
    bool refuse_;
};

class SheetTest : public ::testing::Test {
protected:
    PanelSheet MakeSheet(std::vector<int> refusing = {})
    {
        // The sheet calls this factory after MakeSheet has returned, so refusing is captured by
        // value; a reference to the parameter would dangle by then. Events go to the fixture's
        // list, which must outlive the sheet.
        return PanelSheet(4, [this, refusing](int tab) {
            events_.push_back("make " + std::to_string(tab));
            bool refuse = std::find(refusing.begin(), refusing.end(), tab) != refusing.end();
            return std::make_unique<RecordingPage>(tab, events_, refuse);
        });
    }
    Events events_;
};

TEST_F(SheetTest, PageIsMadeAtItsFirstShowingAndActivatedAtEach)
{
    PanelSheet sheet = MakeSheet();
    EXPECT_EQ(sheet.Page(0), nullptr);
    sheet.Activate(0);
    sheet.Activate(2);
    sheet.Activate(0);
    EXPECT_EQ(sheet.Current(), 0);
    // Leaving tab 0 for tab 2 logs nothing for page 0; its store comes when it is shown again,
    // ahead of active and load. A first showing has no store and loads twice, before and after
    // active.
    EXPECT_EQ(events_, (Events{"make 0", "init 0", "load 0", "active 0", "load 0", //
                               "make 2", "init 2", "load 2", "active 2", "load 2", //
                               "store 0", "active 0", "load 0"}));
    EXPECT_EQ(sheet.Page(1), nullptr);
    // Four tabs are numbered 0 to 3, so 4 is out of range and gets null.
    EXPECT_EQ(sheet.Activate(4), nullptr);
}

TEST_F(SheetTest, ApplyChecksThenAppliesOnlyTheMadePagesInTabOrder)
{
    PanelSheet sheet = MakeSheet();
    sheet.Activate(3);
    sheet.Activate(1);
    events_.clear();
    // -1 means that no page refused. Tab 3 was opened first, yet page 1 leads in both rounds, and
    // the first apply waits until the last check has passed.
    EXPECT_EQ(sheet.Apply(), -1);
    EXPECT_EQ(events_, (Events{"store 1", "check 1", "store 3", "check 3", //
                               "apply 1", "load 1", "apply 3", "load 3"}));
}

struct RefusalCase {
    const char* name;
    std::vector<int> refusing;
    // The tab number that Apply returns for the refusing page, so 0 is a refusal here and not
    // success.
    int answer;
    Events checks; // what ran before the refusal stopped the apply
};

TEST_F(SheetTest, ARefusalStopsTheChecksAndNoPageWrites)
{
    const RefusalCase cases[] = {
        {"first made page refuses", {0}, 0, {"check 0"}},
        {"last made page refuses after the others passed", {2}, 2, {"check 0", "check 1", "check 2"}},
        {"the first of two refusals answers", {1, 2}, 1, {"check 0", "check 1"}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        PanelSheet sheet = MakeSheet(c.refusing);
        // Opened out of order, so that checks running 0, 1, 2 cannot come from the order of
        // making.
        for (int tab : {2, 0, 1}) {
            sheet.Activate(tab);
        }
        events_.clear();
        EXPECT_EQ(sheet.Apply(), c.answer);
        Events checks;
        for (const std::string& e : events_) {
            EXPECT_NE(e.rfind("apply", 0), 0u) << e;
            if (e.rfind("check", 0) == 0) {
                checks.push_back(e);
            }
        }
        EXPECT_EQ(checks, c.checks);
    }
}

} // namespace
