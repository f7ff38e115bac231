// A scripted ManagerUi and AccountModeDialog for the core's tests: each
// dialog answers from a queue of scripts (a script edits the values and
// says OK or Cancel; the dialog's check runs on OK and a refused OK takes
// the next script, as a person trying again would). Everything the core
// asks of the front end is recorded.
#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/accountmode/accountmode.h"
#include "manager/core/managerui.h"

template <typename Values>
struct DialogScript {
    std::deque<std::function<bool(Values&)>> answers; // true = OK
    std::vector<Values> shown;                        // values at each opening
    int checksRefused = 0;

    bool Run(Values& values, const std::function<bool(const Values&)>& check)
    {
        shown.push_back(values);
        while (!answers.empty()) {
            auto answer = answers.front();
            answers.pop_front();
            Values edited = values;
            if (!answer(edited)) {
                return false;
            }
            if (!check || check(edited)) {
                values = edited;
                return true;
            }
            ++checksRefused;
        }
        return false; // nothing scripted: Cancel
    }
};

class FakeManagerUi : public ManagerUi {
public:
    DialogScript<DomainDialogValues> domainDialog;
    DialogScript<AccountDialogValues> accountDialog;
    DialogScript<std::string> authDialog;
    std::optional<std::string> browseAnswer;
    std::deque<std::optional<std::string>> fileAnswers; // nothing scripted: Cancel
    std::vector<FileDialogRequest> fileRequests;
    std::vector<int> selectedRows;
    ListViewType viewType = ListViewType::Report;

    struct Progress {
        std::string text;
        uint32_t range = 0;
        std::vector<uint32_t> positions;
        bool closed = false;
    };
    std::vector<Progress> progress;
    int waitDepth = 0;
    int pumps = 0;
    std::vector<std::string> columnSets;
    std::vector<int> fills;
    std::vector<int> refreshedRows;
    std::vector<int> deletedItems;
    int treeChanges = 0;
    // Runs at every PumpEvents (a test may look at the progress then).
    std::function<void()> onPump;

    bool RunDomainDialog(DomainDialogValues& v, const DialogCheck<DomainDialogValues>& c) override
    {
        return domainDialog.Run(v, c);
    }
    bool RunAccountDialog(AccountDialogValues& v, const DialogCheck<AccountDialogValues>& c) override
    {
        return accountDialog.Run(v, c);
    }
    bool RunAuthFileDialog(std::string* p, const DialogCheck<std::string>& c) override { return authDialog.Run(*p, c); }
    std::optional<std::string> BrowseFolder() override { return browseAnswer; }
    std::optional<std::string> RunFileDialog(const FileDialogRequest& request) override
    {
        fileRequests.push_back(request);
        if (fileAnswers.empty()) {
            return std::nullopt;
        }
        std::optional<std::string> answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
    void OpenProgress(const std::string& text) override
    {
        Progress p;
        p.text = text;
        progress.push_back(p);
    }
    void SetProgressRange(uint32_t upper) override { progress.back().range = upper; }
    void SetProgressPos(uint32_t pos) override { progress.back().positions.push_back(pos); }
    void CloseProgress() override { progress.back().closed = true; }
    void BeginWaitCursor() override { ++waitDepth; }
    void EndWaitCursor() override { --waitDepth; }
    void PumpEvents() override
    {
        ++pumps;
        if (onPump) {
            onPump();
        }
    }
    std::vector<int> SelectedRows() override { return selectedRows; }
    void SetListColumns(const std::string& kind) override { columnSets.push_back(kind); }
    void FillAccountList(int count) override { fills.push_back(count); }
    void RefreshAccountRow(int row) override { refreshedRows.push_back(row); }
    void DeleteListItem(int row) override { deletedItems.push_back(row); }
    ListViewType GetListViewType() override { return viewType; }
    void SetListViewType(ListViewType type) override { viewType = type; }
    void TreeChanged() override { ++treeChanges; }
};

class FakeAccountModeDialog : public AccountModeDialog {
public:
    DialogScript<AccountModeValues> script;
    std::vector<std::vector<std::string>> groupLists; // what fillGroups gave
    bool fillOnOpen = true;

    bool Run(AccountModeValues& values,
             const std::function<std::vector<std::string>(const std::string&)>& fillGroups,
             const std::function<bool(const AccountModeValues&)>& check) override
    {
        if (fillOnOpen && fillGroups) {
            groupLists.push_back(fillGroups(values.pdc));
        }
        return script.Run(values, check);
    }
};
