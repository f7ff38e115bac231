// The Qt form of the Lists page (core: control/core/listspage.h) with the
// control panel's form of the mailing-list dialog.
#pragma once
#include "control/core/listspage.h"
#include "control/ui/qtpage.h"
#include "control/ui/mailinglistdlg.h"

class QLineEdit;
class QListWidget;

class QtListsPage : public QtControlPage {
public:
    QtListsPage(PanelContext& context, QWidget* parent = nullptr);

    ControlPage& Core() override { return core_; }
    CLists& Lists() { return core_; }
    void LoadFromCore() override;
    void StoreToCore() override;

private:
    // A button: the widgets into the core, the handler, and back.
    void Act(void (CLists::*handler)());

    MailingListDialogPort dialogs_;
    CLists core_;
    QListWidget* list_ = nullptr;
    QLineEdit* name_ = nullptr;
};
