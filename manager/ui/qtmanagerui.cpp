// The Qt implementation of the core's front-end port.
#include "manager/ui/qtmanagerui.h"

#include <QApplication>
#include <QFileDialog>

#include "manager/ui/accountdlg.h"
#include "manager/ui/authfiledlg.h"
#include "manager/ui/domaindlg.h"
#include "manager/ui/leftview.h"
#include "manager/ui/loadingdlg.h"
#include "manager/ui/mainframe.h"
#include "manager/ui/usermanagerview.h"

// Answers the core's requests with Qt dialogs, a progress window and calls on the main window. The
// value dialogs run modally and hand their values back only when accepted. Calls about the list
// and the tree go to frame_, which ManagerApp sets once the window exists and clears before
// destroying it; without a frame they do nothing or return a neutral value. Progress calls share
// one window, which lives from OpenProgress to CloseProgress.
QtManagerUi::QtManagerUi() = default;
// Defined here, where loadingdlg.h is included, so that the progress window is destroyed with its
// type complete.
QtManagerUi::~QtManagerUi() = default;

bool QtManagerUi::RunDomainDialog(DomainDialogValues& values, const DialogCheck<DomainDialogValues>& check)
{
    CDomainDlg dlg(values, check, frame_);
    // On cancel the caller's values stay untouched, whatever was typed.
    if (dlg.exec() != QDialog::Accepted) {
        return false;
    }
    values = dlg.Values();
    return true;
}

bool QtManagerUi::RunAccountDialog(AccountDialogValues& values, const DialogCheck<AccountDialogValues>& check)
{
    // The dialog gets BrowseFolder as a callback for its folder choice. Capturing this is sound
    // because the dialog ends before this call returns.
    CAccountDlg dlg(values, check, [this] { return BrowseFolder(); }, frame_);
    if (dlg.exec() != QDialog::Accepted) {
        return false;
    }
    values = dlg.Values();
    return true;
}

bool QtManagerUi::RunAuthFileDialog(std::string* password, const DialogCheck<std::string>& check)
{
    // The current password is the dialog's starting value, so the pointer must not be null.
    CAuthFileDlg dlg(*password, check, frame_);
    if (dlg.exec() != QDialog::Accepted) {
        return false;
    }
    *password = dlg.Password();
    return true;
}

// The toolkit's own directory dialog, so that it behaves alike on every
// desktop and offscreen.
std::optional<std::string> QtManagerUi::BrowseFolder()
{
    // When called from the account dialog, that dialog is the active modal widget and becomes the
    // owner, so the chooser opens above it and not behind it.
    QFileDialog dialog(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : frame_);
    dialog.setObjectName("folderBrowser");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Accepting without a selection counts as a cancel, which also keeps front() from being called
    // on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtManagerUi::RunFileDialog(const FileDialogRequest& request)
{
    QFileDialog dialog(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : frame_);
    dialog.setObjectName("fileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(QString::fromStdString(request.title));
    QStringList filters;
    for (const std::string& f : request.filters) {
        filters << QString::fromStdString(f);
    }
    dialog.setNameFilters(filters);
    if (!request.directory.empty()) {
        dialog.setDirectory(QString::fromStdString(request.directory));
    }
    // The name is selected after the directory is set, so that a bare file name is looked up in
    // that directory.
    if (!request.fileName.empty()) {
        dialog.selectFile(QString::fromStdString(request.fileName));
    }
    // The overwrite prompt is the caller's (it replaces only after asking).
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening accepts existing files only.
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (request.save) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

void QtManagerUi::OpenProgress(const std::string& text)
{
    progress_ = std::make_unique<CLoadingDlg>(text, frame_);
    // show() returns at once, unlike exec(), so the operation goes on in this thread while the
    // window is up.
    progress_->show();
    progress_->raise();
}

void QtManagerUi::SetProgressRange(uint32_t upper)
{
    // Without an open progress window the call is ignored, as it is in SetProgressPos.
    if (progress_) {
        progress_->SetRange(upper);
    }
}

void QtManagerUi::SetProgressPos(uint32_t pos)
{
    if (progress_) {
        progress_->SetPos(pos);
    }
}

void QtManagerUi::CloseProgress()
{
    if (!progress_) {
        return;
    }
    // Some window systems activate the progress window all the same; then
    // the owner gets the focus back at once, before anything else opens.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // This has to be read before the reset, which destroys the window.
    bool wasActive = progress_->isActiveWindow();
    progress_.reset();
    if (wasActive && frame_ && frame_->isVisible()) {
        frame_->activateWindow();
        // Lets the activation take effect before the caller goes on.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void QtManagerUi::BeginWaitCursor()
{
    // Qt keeps override cursors on a stack, so each call needs its own EndWaitCursor; nested pairs
    // work.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtManagerUi::EndWaitCursor()
{
    QApplication::restoreOverrideCursor();
}

void QtManagerUi::PumpEvents()
{
    // Paints and timers are handled, but clicks and keys stay queued, so the user cannot start a
    // second command in the middle of the running one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

std::vector<int> QtManagerUi::SelectedRows()
{
    return frame_ ? frame_->RightView()->SelectedRows() : std::vector<int>{};
}

void QtManagerUi::SetListColumns(const std::string& kind)
{
    if (frame_) {
        frame_->RightView()->SetColumns(kind);
    }
}

void QtManagerUi::FillAccountList(int count)
{
    if (frame_) {
        frame_->RightView()->Model().Fill(count);
    }
}

void QtManagerUi::RefreshAccountRow(int row)
{
    if (frame_) {
        frame_->RightView()->Model().RefreshRow(row);
    }
}

void QtManagerUi::DeleteListItem(int row)
{
    if (frame_) {
        frame_->RightView()->Model().DeleteRow(row);
    }
}

ListViewType QtManagerUi::GetListViewType()
{
    // Report stands in for the view type as long as there is no window.
    return frame_ ? frame_->RightView()->ViewType() : ListViewType::Report;
}

void QtManagerUi::SetListViewType(ListViewType type)
{
    if (frame_) {
        frame_->RightView()->SetViewType(type);
        // The view type's check marks and the enabling of Line up Icons depend on the type just
        // set.
        frame_->UpdateCommands();
    }
}

void QtManagerUi::TreeChanged()
{
    if (frame_) {
        frame_->TreeChanged();
    }
}
