// Start-up of the account manager: the message port, the document, the
// window and the first load of the tree.
#include "manager/ui/managerapp.h"

#include "manager/core/domaincommands.h"

ManagerApp::ManagerApp(std::unique_ptr<QtManagerUi> ui)
    : ui_(ui ? std::move(ui) : std::make_unique<QtManagerUi>()), session_(*ui_, setup_)
{
    SetManagerMessagePort(&port_);
    frame_ = std::make_unique<CMainFrame>(session_);
    ui_->SetFrame(frame_.get());
    listDialog_.SetParent(frame_.get());
    session_.listDialog = &listDialog_;
    aliasDialog_.SetParent(frame_.get());
    session_.aliasDialog = &aliasDialog_;
    userControl_.SetParent(frame_.get());
    session_.userControlDialog = &userControl_;
}

ManagerApp::~ManagerApp()
{
    ui_->SetFrame(nullptr);
    frame_.reset();
    SetManagerMessagePort(nullptr);
}

void ManagerApp::Start()
{
    // The set-up of a first start runs before the window is shown, so its
    // dialog has no owner.
    setup_.SetParent(nullptr);
    ConstructDocument(session_);
    setup_.SetParent(frame_.get());
    frame_->SetModeTitle();
    frame_->show();
    frame_->activateWindow();
    frame_->InitialUpdate();
}

