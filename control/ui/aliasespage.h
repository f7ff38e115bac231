// The Qt form of the Aliases page (core: control/core/aliasespage.h).
#pragma once
#include "control/core/aliasespage.h"
#include "control/ui/qtpage.h"

class QLineEdit;
class QListWidget;

class QtAliasesPage : public QtControlPage {
public:
    QtAliasesPage(PanelContext& context, QWidget* parent = nullptr);

    ControlPage& Core() override { return core_; }
    CAliases& Aliases() { return core_; }
    void LoadFromCore() override;
    void StoreToCore() override;

private:
    // A button: the widgets into the core, the handler, and back.
    void Act(void (*handler)(CAliases&));
    void ShowEdits();

    CAliases core_;
    QListWidget* list_ = nullptr;
    QLineEdit* alias_ = nullptr;
    QLineEdit* target_ = nullptr;
};
