// The Qt form of the Domain page ("Domain") over its core page CSetup, with
// its "Detail" dialog.
#pragma once
#include "control/core/setuppage.h"
#include "control/ui/domaindetaildlg.h"
#include "control/ui/qtpage.h"

// Declares the Domain page as a widget that owns both its core page and the detail dialog handed
// to that core.
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

class QtSetupPage : public QtControlPage {
public:
    QtSetupPage(PanelContext& context, QWidget* parent);

    ~QtSetupPage() override;

    ControlPage& Core() override { return core_; }
    CSetup& Page() { return core_; }
    void LoadFromCore() override;
    void StoreToCore() override;

private:
    void LoadGroups();
    void OnPostmasterEdited(const QString& text);
    void OnAddDomain();
    void OnDeleteDomain();
    void OnDetail();

    // Must stay declared before core_, whose constructor receives it; members are built in
    // declaration order.
    QtDomainDetailDialog detail_;
    CSetup core_;
    QComboBox* addressFamily_;
    QLineEdit* hostName_;
    QLineEdit* membership_;
    QComboBox* mailGroup_;
    QLineEdit* postMaster_;
    QCheckBox* localFailures_;
    QListWidget* domainList_;
    QLineEdit* newDomain_;
    // True while the program itself fills widgets; the domain list's row handler then does
    // nothing.
    bool loading_ = false;
};
