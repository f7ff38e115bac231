// Fixture of the domain tree and domain command tests: a constructed
// session over a private root (the set-up's first start answered OK), a
// loader that hands over scripted rows in chunks, and read-backs through
// zovreg and zovnet.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "manager/core/accountloader.h"
#include "manager/core/domaincommands.h"
#include "manager/core/session.h"
#include "manager/core/tests/fakeui.h"
#include "manager/core/treeview.h"
#include "tests/support/netfixture.h"

// Hands over `rowsPerKind` rows named "<kind><n>", `chunk` a call, and
// records the slot of every call.
struct ScriptedLoader {
    static inline int rowsPerKind = 7;
    static inline int chunk = 3;
    static inline std::vector<int> slots;
    static inline std::function<void()> duringCall;

    static int Load(int slot, ManagerDocument& doc, FILE*, int* position, int* count, int* total, int* more)
    {
        slots.push_back(slot);
        if (duringCall) {
            duringCall();
        }
        *total = rowsPerKind;
        int end = std::min(*position + chunk, rowsPerKind);
        for (; *position < end; ++*position) {
            CAccountRecord row;
            row.kind = doc.nodes[slot].kind;
            row.name = row.kind + std::to_string(*position);
            doc.AppendRow(row);
            ++*count;
        }
        *more = *position < rowsPerKind ? 1 : 0;
        return 0;
    }
    static RowLoader Of(const std::string& kind)
    {
        return kind == kKindUser || kind == kKindMList || kind == kKindAliases ? Load : nullptr;
    }
};

class DomainCoreTest : public ManagerCoreTest {
protected:
    static constexpr const char* kSuite = "SOFTWARE\\KAVRO\\NQT";
    static constexpr const char* kLimits = "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber";

    void SetUp() override
    {
        ManagerCoreTest::SetUp();
        SetManagerMessagePort(&port_);
        ScriptedLoader::rowsPerKind = 7;
        ScriptedLoader::chunk = 3;
        ScriptedLoader::slots.clear();
        ScriptedLoader::duringCall = nullptr;
        s_.loaderOf = ScriptedLoader::Of;
    }
    void TearDown() override { SetManagerMessagePort(nullptr); }

    // The document's construction at a first start (OK in the set-up),
    // then the tree of `names` as DomainNamesAreLocal holds them.
    void Start(const std::vector<std::string>& names = {})
    {
        setup_.script.answers.push_back([](AccountModeValues&) { return true; });
        ConstructDocument(s_);
        if (!names.empty()) {
            StoreNames(names);
        }
        LoadDomainTree(s_, nullptr);
        port_ = RecordingMessagePort(answer_);
    }

    static void StoreNames(const std::vector<std::string>& names)
    {
        std::string run;
        for (const std::string& n : names) {
            run += n;
            run += '\0';
        }
        RegWriteBinaryRoot(nullptr, kSuite, "DomainNamesAreLocal", run.data(), static_cast<DWORD>(run.size()));
    }

    static std::string Tool(const std::string& tool, const std::vector<std::string>& args)
    {
        std::string cmd = std::string("'") + ZOV_BIN_DIR + "/" + tool + "'";
        for (const std::string& a : args) {
            cmd += " '" + a + "'";
        }
        cmd += " </dev/null 2>/dev/null";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
                out.append(buf, n);
            }
            pclose(p);
        }
        return out;
    }
    // The whole registry as zovreg exports it.
    static std::string Export() { return Tool("zovreg", {"export"}); }
    // `zovreg get KEY NAME`'s data field, or "<none>".
    static std::string Value(const std::string& key, const std::string& name)
    {
        std::string line = Tool("zovreg", {"get", key, name});
        size_t tab = line.rfind('\t');
        if (line.empty() || tab == std::string::npos) {
            return "<none>";
        }
        return line.substr(tab + 1, line.size() - tab - 2);
    }
    // The names of the stored DomainNamesAreLocal (its bytes in `bytes`).
    static std::vector<std::string> SavedNames(size_t* bytes = nullptr)
    {
        std::string hex = Value(kSuite, "DomainNamesAreLocal");
        std::string raw;
        for (size_t i = 0; hex != "<none>" && i + 1 < hex.size(); i += 2) {
            raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        if (bytes) {
            *bytes = raw.size();
        }
        std::vector<std::string> names;
        for (size_t at = 0; at < raw.size();) {
            size_t end = raw.find('\0', at);
            names.push_back(raw.substr(at, end - at));
            at = end == std::string::npos ? raw.size() : end + 1;
        }
        return names;
    }
    // The group names of `zovnet group list`.
    static std::vector<std::string> Groups()
    {
        std::vector<std::string> names;
        std::string out = Zovnet({"group", "list"});
        for (size_t at = 0; at < out.size();) {
            size_t end = out.find('\n', at);
            std::string line = out.substr(at, end - at);
            names.push_back(line.substr(0, line.find('\t')));
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return names;
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const auto& b : port_.boxes()) {
            texts.push_back(b.caption + ": " + b.text);
        }
        return texts;
    }

    TreeItem* Root() { return DomainRootItem(s_); }
    TreeItem* DomainItem(size_t d) { return Root()->children.at(d).get(); }
    TreeItem* KindItem(size_t d, int k) { return DomainItem(d)->children.at(k).get(); }
    std::vector<std::string> TreeNames()
    {
        std::vector<std::string> names;
        for (const auto& item : Root()->children) {
            names.push_back(item->text);
        }
        return names;
    }
    // A click on `item` as the front end reports it: the flag armed and
    // the change when the selection moves, then the click.
    void Click(TreeItem* item)
    {
        if (item != s_.tree.Selected()) {
            OnTreeSelChanging(s_);
            OnTreeSelChanged(s_, item);
        }
        OnTreeClick(s_);
    }
    // Scripts the next domain dialog: edits the values, then OK.
    void AnswerDomainDialog(std::function<void(DomainDialogValues&)> edit)
    {
        ui_.domainDialog.answers.push_back([edit](DomainDialogValues& v) {
            edit(v);
            return true;
        });
    }

    int answer_ = IDOK;
    RecordingMessagePort port_;
    FakeManagerUi ui_;
    FakeAccountModeDialog setup_;
    ManagerSession s_{ui_, setup_};
};
