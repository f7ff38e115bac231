// Fixture of the control panel's core tests: a private root (see
// ManagerCoreTest), the keys the panel's start makes, the boxes recorded
// under the panel's caption, and zovreg to read back what was stored.
#pragma once
#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/settings.h"
#include "tests/support/netfixture.h"

#include <string>
#include <vector>

class ControlTest : public ManagerCoreTest {
protected:
    void SetUp() override
    {
        ManagerCoreTest::SetUp();
        SetManagerMessagePort(&boxes_);
        SetMessageAppTitle("ZovControl");
    }
    void TearDown() override
    {
        SetManagerMessagePort(nullptr);
        SetMessageAppTitle(kManagerAppTitle);
    }

    // The services' keys the panel's start makes.
    static void MakeServiceKeys()
    {
        for (const char* k : {kNqtKey, kZovrsKey, kZovdsKey, kZovpop3dKey, kZovimap4dKey}) {
            RegEnsureKey(nullptr, k);
        }
    }

    static std::string Zovreg(const std::vector<std::string>& args, int* exit = nullptr)
    {
        return Tool("zovreg", args, exit);
    }
    // One value as `zovreg get` prints it: "name<TAB>type<TAB>data"; "" when absent.
    static std::string RegLine(const std::string& key, const std::string& name)
    {
        std::string line = Zovreg({"get", key, name});
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        return line;
    }
    // The data of one value ("<none>" when absent).
    static std::string RegValue(const std::string& key, const std::string& name)
    {
        std::string line = RegLine(key, name);
        size_t tab = line.find('\t', line.find('\t') + 1);
        return tab == std::string::npos ? "<none>" : line.substr(tab + 1);
    }
    // The type word of one value ("<none>" when absent).
    static std::string RegType(const std::string& key, const std::string& name)
    {
        std::string line = RegLine(key, name);
        size_t tab = line.find('\t');
        return tab == std::string::npos ? "<none>" : line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
    }

    // The texts of the boxes shown so far.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& b : boxes_.boxes()) {
            texts.push_back(b.text);
        }
        return texts;
    }
    // The texts of the boxes shown since the last call, each under the
    // panel's caption.
    std::vector<std::string> TakeBoxes()
    {
        for (const auto& b : boxes_.boxes()) {
            EXPECT_EQ(b.caption, "ZovControl");
        }
        std::vector<std::string> texts = BoxTexts();
        boxes_ = RecordingMessagePort();
        return texts;
    }

    RecordingMessagePort boxes_;
};
