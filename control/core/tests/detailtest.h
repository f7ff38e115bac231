// Helpers of the detail dialogs' core tests: a private root with the four
// service keys, recorded message boxes, zovreg to read back, and scripted
// fakes of the two dialog ports that act as a person would.
#pragma once
#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/servicedetails.h"
#include "control/core/settings.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Runs `script` as the person at the dialog: it edits the values and
// presses the model's buttons, then answers OK (true) or Cancel. As the
// real dialog, OK closes only once the model's check passes; a refused OK
// is left by Cancel.
template <typename Port, typename Model>
class ScriptedDialog : public Port {
public:
    std::function<bool(Model&)> script;
    int runs = 0;

    bool Run(Model& dialog) override
    {
        ++runs;
        return script && script(dialog) && dialog.CheckOK();
    }
};

class FakeListenDialog : public ScriptedDialog<ListenDialog, CListenDetailDlg> {
public:
    std::vector<std::string> titles; // each run's title
    std::vector<ListenDetailValues> opened; // the values each run opened with

    bool Run(CListenDetailDlg& dialog) override
    {
        titles.push_back(dialog.Kind().title);
        opened.push_back(dialog.Values());
        return ScriptedDialog::Run(dialog);
    }
};

class FakeDeliveryDialog : public ScriptedDialog<DeliveryDialog, CDeliveryDetailDlg> {
public:
    std::vector<DeliveryDetailValues> opened;

    bool Run(CDeliveryDetailDlg& dialog) override
    {
        opened.push_back(dialog.Values());
        return ScriptedDialog::Run(dialog);
    }
};

class DetailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        for (const char* k : {kNqtKey, kZovrsKey, kZovdsKey, kZovpop3dKey, kZovimap4dKey, kZovdsParameters,
                              kSmtpdlvParameters, kZovpop3dParameters, kZovimap4dParameters}) {
            RegEnsureKey(nullptr, k);
        }
        SetManagerMessagePort(&boxes_);
        SetMessageAppTitle("ZovControl");
    }
    void TearDown() override { SetManagerMessagePort(nullptr); }

    static std::string Run(const std::string& cmd)
    {
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
                out.append(buf, n);
            }
            pclose(p);
        }
        return out;
    }
    // The data of one value as `zovreg get` prints it ("<none>" when absent).
    static std::string Stored(const std::string& key, const std::string& name)
    {
        std::string line =
            Run("'" + std::string(ZOV_BIN_DIR) + "/zovreg' get '" + key + "' '" + name + "' 2>/dev/null");
        size_t tab = line.find('\t', line.find('\t') + 1);
        if (tab == std::string::npos) {
            return "<none>";
        }
        std::string data = line.substr(tab + 1);
        if (!data.empty() && data.back() == '\n') {
            data.pop_back();
        }
        return data;
    }
    // The type word `zovreg get` prints for one value.
    static std::string StoredType(const std::string& key, const std::string& name)
    {
        std::string line =
            Run("'" + std::string(ZOV_BIN_DIR) + "/zovreg' get '" + key + "' '" + name + "' 2>/dev/null");
        size_t tab = line.find('\t');
        return tab == std::string::npos ? "<none>" : line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
    }
    // A dump of the whole registry, to show that nothing was written.
    static std::string Everything()
    {
        std::string dump = Run("'" + std::string(ZOV_BIN_DIR) + "/zovreg' export 2>/dev/null");
        EXPECT_NE(dump.find("ZOVDS"), std::string::npos) << "zovreg export gave no tree";
        return dump;
    }

    // The texts of the boxes shown so far.
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const auto& b : boxes_.boxes()) {
            out.push_back(b.text);
        }
        return out;
    }

    ScopedZovRoot root_{"zov-details"};
    RecordingMessagePort boxes_;
};
