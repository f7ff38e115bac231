// ManagerUi over the Qt main window: modal dialogs, the progress window,
// the wait cursor, the folder browser and the right pane.
#pragma once
#include <memory>

#include "manager/core/managerui.h"

// Implements the core's ManagerUi interface on Qt, so code that knows the interface alone can run
// dialogs, show progress and change the list and tree. Two things are kept between calls: a plain
// pointer to the main window, handed in through SetFrame, and the progress window, which this
// object owns.
class CMainFrame;
class CLoadingDlg;

class QtManagerUi : public ManagerUi {
public:
    QtManagerUi();
    // Has no body here because CLoadingDlg is merely declared in this header: std::unique_ptr
    // needs the complete type wherever the destructor is generated.
    ~QtManagerUi() override;
    void SetFrame(CMainFrame* frame) { frame_ = frame; }
    CMainFrame* Frame() const { return frame_; }
    // The progress window while one is open, else null.
    CLoadingDlg* Progress() const { return progress_.get(); }

    bool RunDomainDialog(DomainDialogValues& values, const DialogCheck<DomainDialogValues>& check) override;
    bool RunAccountDialog(AccountDialogValues& values, const DialogCheck<AccountDialogValues>& check) override;
    bool RunAuthFileDialog(std::string* password, const DialogCheck<std::string>& check) override;
    std::optional<std::string> BrowseFolder() override;
    std::optional<std::string> RunFileDialog(const FileDialogRequest& request) override;

    void OpenProgress(const std::string& text) override;
    void SetProgressRange(uint32_t upper) override;
    void SetProgressPos(uint32_t pos) override;
    void CloseProgress() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void PumpEvents() override;

    std::vector<int> SelectedRows() override;
    void SetListColumns(const std::string& kind) override;
    void FillAccountList(int count) override;
    void RefreshAccountRow(int row) override;
    void DeleteListItem(int row) override;
    ListViewType GetListViewType() override;
    void SetListViewType(ListViewType type) override;
    void TreeChanged() override;

private:
    // Null until SetFrame is called, so a caller of Frame() that may run before that has to allow
    // for null.
    CMainFrame* frame_ = nullptr;
    std::unique_ptr<CLoadingDlg> progress_;
};
