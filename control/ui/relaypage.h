// The Relay page's widgets: three limits in bytes or recipients and the
// buttons of the receiver's three tables.
#pragma once
#include "control/core/relaypage.h"
#include "control/ui/qtpage.h"

class QLineEdit;

class QtRelayPage : public QtControlPage {
public:
    QtRelayPage(PanelContext& context, QWidget* parent = nullptr);
    ControlPage& Core() override { return core_; }
    void LoadFromCore() override;
    void StoreToCore() override;

private:
    CRelay core_;
    QLineEdit* maxSize_;
    QLineEdit* boxSize_;
    QLineEdit* rcpt_;
};
