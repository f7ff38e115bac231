// A scripted ListDialogPort: each script acts in the open dialog (types,
// clicks) and answers OK (true) or Cancel; a refused OK takes the next
// script. File and folder choosers answer from queues; all is recorded.
#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/listdialog/listdialog.h"

class FakeListDialogPort : public ListDialogPort {
public:
    std::deque<std::function<bool(ListDialog&)>> scripts;
    std::vector<ListDialogValues> shown; // the values at each opening
    int refusedOks = 0;
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<ListFileRequest> fileRequests;
    std::optional<std::string> folderAnswer;
    std::vector<uint64_t> progress; // the range, then each position
    bool progressClosed = false;

    bool Run(ListDialog& dialog) override
    {
        shown.push_back(dialog.values);
        dialog.EnumListMembers();
        while (!scripts.empty()) {
            auto script = scripts.front();
            scripts.pop_front();
            if (!script(dialog)) {
                return false;
            }
            if (dialog.Ok()) {
                return true;
            }
            ++refusedOks;
        }
        return false;
    }
    std::optional<std::string> ChooseFile(const ListFileRequest& request) override
    {
        fileRequests.push_back(request);
        if (fileAnswers.empty()) {
            return std::nullopt;
        }
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
    std::optional<std::string> ChooseFolder() override { return folderAnswer; }
    void OpenProgress(const std::string&, uint64_t range) override { progress = {range}; }
    void SetProgressPos(uint64_t pos) override { progress.push_back(pos); }
    void CloseProgress() override { progressClosed = true; }
};
