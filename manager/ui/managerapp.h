// One running account manager: the port, the set-up form, the session and
// the main window, wired together and started as the program starts.
#pragma once
#include <memory>

#include "manager/core/session.h"
#include "manager/ui/accountmodeform.h"
#include "manager/ui/aliasdlg.h"
#include "manager/ui/listdlg.h"
#include "manager/ui/mainframe.h"
#include "manager/ui/qtmanagerui.h"
#include "manager/ui/qtmessageport.h"
#include "manager/ui/usercontroldlg.h"

class ManagerApp {
public:
    // `ui` null: a QtManagerUi of its own (tests pass one that records).
    explicit ManagerApp(std::unique_ptr<QtManagerUi> ui = nullptr);
    ~ManagerApp();

    // The document's construction (which may run the set-up before the
    // window exists), then the window shown and the domain tree loaded.
    void Start();

    ManagerSession& Session() { return session_; }
    CMainFrame& Frame() { return *frame_; }
    QtManagerUi& Ui() { return *ui_; }

private:
    std::unique_ptr<QtManagerUi> ui_;
    QtAccountModeDialog setup_;
    QtListDialogPort listDialog_;
    ManagerSession session_;
    std::unique_ptr<CMainFrame> frame_;
    QtMessagePort port_;
    QtAliasDialog aliasDialog_;
    QtUserControlDialog userControl_;
};

