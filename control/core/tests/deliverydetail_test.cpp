// The delivery agent's details dialog: its loads with the agent's defaults,
// OK's writes read back with zovreg and by the agent's own loader, the
// refused values, and the password, which the dialog never shows and
// stores only protected.
#include "control/core/tests/detailtest.h"
#include "delivery/zovds/settings.h"
#include "platform/dataprotect/dataprotect.h"
#include "tests/support/testfiles.h"

#include <filesystem>

namespace {

class DeliveryDetailTest : public DetailTest {
protected:
    // Runs the launcher with `edit` as the person's changes, then OK.
    FakeDeliveryDialog RunWith(std::function<void(DeliveryDetailValues&)> edit)
    {
        FakeDeliveryDialog dialog;
        dialog.script = [edit](CDeliveryDetailDlg& d) {
            edit(d.Values());
            return true;
        };
        RunDeliveryDetail(dialog);
        EXPECT_EQ(dialog.runs, 1);
        return dialog;
    }
    static DeliveryAgentSettings Agent()
    {
        DeliveryAgentSettings agent;
        LoadDeliveryAgentSettings(agent);
        return agent;
    }
    static void StoreBlob(const std::string& plain)
    {
        std::string blob;
        ASSERT_TRUE(ProtectData(plain, blob));
        RegWriteBinaryRoot(nullptr, kZovdsKey, "SMTPAUTHPass", blob.data(), static_cast<DWORD>(blob.size()));
    }
    // Every file below the root holding `text`.
    std::vector<std::string> FilesHolding(const std::string& text) const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_.path())) {
            if (e.is_regular_file() && testfiles::ReadFile(e.path()).find(text) != std::string::npos) {
                out.push_back(e.path().string());
            }
        }
        return out;
    }
};

TEST_F(DeliveryDetailTest, LoadsWithTheAgentsDefaultsAndNeverThePassword)
{
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, const char*, DWORD>> numbers;
        std::vector<std::tuple<const char*, const char*, std::string>> texts;
        void (*check)(const DeliveryDetailValues&);
    } cases[] = {
        {"nothing stored",
         {},
         {},
         [](const DeliveryDetailValues& v) {
             EXPECT_FALSE(v.esmtp);
             EXPECT_EQ(v.authMode, "");
             EXPECT_EQ(v.userId, "");
             EXPECT_FALSE(v.passwordStored);
             EXPECT_FALSE(v.retryInterval);
             EXPECT_EQ(v.sendRefusalTime, "9");
             EXPECT_EQ(v.sendMaxRetryTime, "8");
             EXPECT_EQ(v.sendOtherTime, "24");
             EXPECT_EQ(v.timeout, "120");
         }},
        {"SendOtherTime follows the SendMaxRetryTime read; Timeout only from the own key",
         {{kZovdsKey, "SendMaxRetryTime", 5}, {kZovdsKey, "RetryRule", 0}, {kZovdsKey, "ESMTP", 1},
          {kSmtpdlvParameters, "Timeout", 300}},
         {},
         [](const DeliveryDetailValues& v) {
             EXPECT_EQ(v.sendMaxRetryTime, "5");
             EXPECT_EQ(v.sendOtherTime, "15");
             EXPECT_TRUE(v.retryInterval);
             EXPECT_TRUE(v.esmtp);
             EXPECT_EQ(v.timeout, "120");
         }},
        {"stored values",
         {{kZovdsKey, "SendRefusalTime", 2}, {kZovdsKey, "SendOtherTime", 40}, {kZovdsKey, "RetryRule", 5},
          {kZovdsParameters, "Timeout", 60}},
         {{kZovdsKey, "SMTPAUTHMode", "PLAIN LOGIN CRAM-MD5"}, {kZovdsKey, "SMTPAUTHId", std::string(63, 'u')},
          {kZovdsKey, "SMTPAUTHPass", "old-plain"}},
         [](const DeliveryDetailValues& v) {
             EXPECT_EQ(v.sendRefusalTime, "2");
             EXPECT_EQ(v.sendOtherTime, "40");
             EXPECT_FALSE(v.retryInterval) << "only 0 is on";
             EXPECT_EQ(v.timeout, "60");
             EXPECT_EQ(v.authMode, "PLAIN LOGIN CRAM-MD5");
             EXPECT_EQ(v.userId, std::string(63, 'u')) << "a long ID is shown whole";
             EXPECT_TRUE(v.passwordStored);
         }},
        {"an ID longer than the agent reads is shown as the agent sees it",
         {},
         {{kZovdsKey, "SMTPAUTHId", std::string(64, 'u')}},
         [](const DeliveryDetailValues& v) { EXPECT_EQ(v.userId, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedZovRoot fresh("zov-details-load");
        ASSERT_TRUE(fresh.ok());
        for (const char* k : {kZovdsKey, kZovdsParameters, kSmtpdlvParameters}) {
            RegEnsureKey(nullptr, k);
        }
        for (const auto& [key, name, value] : c.numbers) {
            RegWriteDwordRoot(nullptr, key, name, value);
        }
        for (const auto& [key, name, text] : c.texts) {
            RegWriteStringRoot(nullptr, key, name, text.c_str());
        }
        FakeDeliveryDialog dialog;
        RunDeliveryDetail(dialog);
        ASSERT_EQ(dialog.opened.size(), 1u);
        c.check(dialog.opened[0]);
        EXPECT_EQ(dialog.opened[0].password, "");
        EXPECT_FALSE(dialog.opened[0].passwordEdited);
    }
}

TEST_F(DeliveryDetailTest, OkWritesEveryValueAndTheAgentReadsThem)
{
    const std::string password = std::string(60, 'p') + "!x9";
    RunWith([&](DeliveryDetailValues& v) {
        v.esmtp = false; // the AUTH fields are written all the same
        v.authMode = "PLAIN LOGIN";
        v.userId = std::string(63, 'u');
        v.password = password;
        v.passwordEdited = true;
        v.retryInterval = true;
        v.sendRefusalTime = "3";
        v.sendMaxRetryTime = "4";
        v.sendOtherTime = "5";
        v.timeout = "30";
    });
    struct Written {
        const char* key;
        const char* name;
        const char* type;
        std::string data;
    } written[] = {
        {kZovdsParameters, "Timeout", "dword", "30"}, {kZovdsKey, "SendRefusalTime", "dword", "3"},
        {kZovdsKey, "SendMaxRetryTime", "dword", "4"}, {kZovdsKey, "SendOtherTime", "dword", "5"},
        {kZovdsKey, "RetryRule", "dword", "0"},      {kZovdsKey, "ESMTP", "dword", "0"},
        {kZovdsKey, "SMTPAUTHMode", "sz", "PLAIN LOGIN"}, {kZovdsKey, "SMTPAUTHId", "sz", std::string(63, 'u')},
    };
    for (const Written& w : written) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(RegType(w.key, w.name), w.type);
        EXPECT_EQ(RegValue(w.key, w.name), w.data);
    }
    EXPECT_EQ(RegValue(kSmtpdlvParameters, "Timeout"), "<none>");
    EXPECT_EQ(RegType(kZovdsKey, "SMTPAUTHPass"), "binary");
    EXPECT_EQ(RegValue(kZovdsKey, "SMTPAUTHPass").rfind("5a4f5644503100", 0), 0u) << "the protection's magic";

    DeliveryAgentSettings agent = Agent();
    EXPECT_EQ(agent.Timeout, 30u);
    EXPECT_EQ(agent.SendRefusalTime, 3u);
    EXPECT_EQ(agent.SendMaxRetryTime, 4u);
    EXPECT_EQ(agent.SendOtherTime, 5u);
    EXPECT_EQ(agent.MaxPasses, 4u * 3600 / 30);
    EXPECT_EQ(agent.RetryRule, 0u);
    EXPECT_EQ(agent.ESMTP, 0u);
    EXPECT_TRUE(agent.AuthPlain && agent.AuthLogin && !agent.AuthCramMd5);
    EXPECT_EQ(agent.SMTPAUTHId, std::string(63, 'u'));
    EXPECT_EQ(agent.SMTPAUTHPass, password);

    // Switches back off: RetryRule 1, ESMTP 1.
    RunWith([](DeliveryDetailValues& v) {
        v.retryInterval = false;
        v.esmtp = true;
    });
    EXPECT_EQ(RegValue(kZovdsKey, "RetryRule"), "1");
    EXPECT_EQ(RegValue(kZovdsKey, "ESMTP"), "1");
    EXPECT_EQ(Agent().SMTPAUTHPass, password) << "an untouched password stays";
}

TEST_F(DeliveryDetailTest, ALegacyTimeoutStaysInForceForTheAgent)
{
    RegWriteDwordRoot(nullptr, kSmtpdlvParameters, "Timeout", 300);
    RunWith([](DeliveryDetailValues& v) { v.timeout = "60"; });
    EXPECT_EQ(RegValue(kZovdsParameters, "Timeout"), "60");
    EXPECT_EQ(RegValue(kSmtpdlvParameters, "Timeout"), "300");
    EXPECT_EQ(Agent().Timeout, 300u);
}

TEST_F(DeliveryDetailTest, RefusedValuesNameTheFieldAndWriteNothing)
{
    struct Case {
        void (*edit)(DeliveryDetailValues&);
        const char* box;
    } cases[] = {
        {[](DeliveryDetailValues& v) { v.timeout = "0"; }, "Timeout: a number from 1 to 2147483647"},
        {[](DeliveryDetailValues& v) { v.timeout = ""; }, "Timeout: a number from 1 to 2147483647"},
        {[](DeliveryDetailValues& v) { v.sendRefusalTime = "9x"; }, "SendRefusalTime: a number from 0 to 2147483647"},
        {[](DeliveryDetailValues& v) { v.sendMaxRetryTime = "1193047"; },
         "SendMaxRetryTime: a number from 0 to 1193046"},
        {[](DeliveryDetailValues& v) { v.sendOtherTime = "-1"; }, "SendOtherTime: a number from 0 to 1193046"},
        {[](DeliveryDetailValues& v) { v.authMode = std::string(64, 'L'); }, "SMTPAUTHMode: at most 63 characters"},
        {[](DeliveryDetailValues& v) { v.userId = std::string(64, 'u'); }, "SMTPAUTHId: at most 63 characters"},
        {[](DeliveryDetailValues& v) {
             v.password = std::string(64, 'p');
             v.passwordEdited = true;
         },
         "SMTPAUTHPass: at most 63 characters"},
    };
    RegWriteStringRoot(nullptr, kZovdsKey, "SMTPAUTHPass", "legacy-plain");
    const std::string before = Everything();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        boxes_ = RecordingMessagePort();
        RunWith(c.edit);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
        EXPECT_EQ(boxes_.boxes()[0].caption, "ZovControl");
        EXPECT_EQ(Everything(), before) << "not even the legacy password is rewritten";
    }
    // At the limits everything is taken.
    boxes_ = RecordingMessagePort();
    RunWith([](DeliveryDetailValues& v) {
        v.timeout = "1";
        v.sendMaxRetryTime = "1193046";
        v.sendOtherTime = "0";
    });
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(Agent().MaxPasses, 1193046u * 3600);
}

// An untouched PASSWORD leaves the stored one (a plain one is stored again
// protected); a typed one, even an empty one, replaces it.
TEST_F(DeliveryDetailTest, PasswordStaysUnlessTyped)
{
    struct Case {
        const char* name;
        const char* stored;   // nullptr: none
        bool storedAsBlob;
        const char* typed;    // nullptr: untouched
        const char* type;     // of the value afterwards
        const char* agentGets;
    } cases[] = {
        {"blob untouched", "kept-secret", true, nullptr, "binary", "kept-secret"},
        {"legacy plain untouched", "plain-secret", false, nullptr, "binary", "plain-secret"},
        {"none untouched", nullptr, false, nullptr, "<none>", ""},
        {"blob replaced", "kept-secret", true, "new-secret", "binary", "new-secret"},
        {"typed and cleared", "kept-secret", true, "", "binary", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegRemoveValue(nullptr, kZovdsKey, "SMTPAUTHPass");
        if (c.stored && c.storedAsBlob) {
            StoreBlob(c.stored);
        } else if (c.stored) {
            RegWriteStringRoot(nullptr, kZovdsKey, "SMTPAUTHPass", c.stored);
        }
        const std::string before = RegValue(kZovdsKey, "SMTPAUTHPass");
        FakeDeliveryDialog dialog = RunWith([&](DeliveryDetailValues& v) {
            if (c.typed) {
                v.password = c.typed;
                v.passwordEdited = true;
            }
        });
        EXPECT_EQ(dialog.opened[0].passwordStored, c.stored != nullptr);
        EXPECT_EQ(RegType(kZovdsKey, "SMTPAUTHPass"), c.type);
        if (c.stored && c.storedAsBlob && !c.typed) {
            EXPECT_EQ(RegValue(kZovdsKey, "SMTPAUTHPass"), before) << "the same blob";
        }
        EXPECT_EQ(Agent().SMTPAUTHPass, c.agentGets);
    }
}

// A 63-character password typed into the dialog: zovreg shows the blob, and
// no file below the root (hives, their WAL, the logs) holds the text.
TEST_F(DeliveryDetailTest, TypedPasswordIsNowherePlain)
{
    const std::string password = "Zq7-" + std::string(55, 'k') + "-w3R";
    ASSERT_EQ(password.size(), 63u);
    RunWith([&](DeliveryDetailValues& v) {
        v.esmtp = true;
        v.authMode = "PLAIN";
        v.userId = "relay";
        v.password = password;
        v.passwordEdited = true;
    });
    EXPECT_TRUE(BoxTexts().empty());
    const std::string blob = RegValue(kZovdsKey, "SMTPAUTHPass");
    EXPECT_EQ(blob.rfind("5a4f5644503100", 0), 0u) << blob;
    EXPECT_EQ(Everything().find(password), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(root_.path() + "/var/lib/zov/registry/system.db"));
    EXPECT_EQ(FilesHolding(password), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(std::string(20, 'k')), std::vector<std::string>{});
    EXPECT_EQ(Agent().SMTPAUTHPass, password);

    // A second OK without typing keeps the same blob.
    RunWith([](DeliveryDetailValues& v) { v.userId = "relay2"; });
    EXPECT_EQ(RegValue(kZovdsKey, "SMTPAUTHPass"), blob);
}

} // namespace
