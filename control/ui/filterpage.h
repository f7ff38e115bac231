// The Mail filter page's widgets: the filter switch and the editors of
// virus.dat and mail.dat, enabled with the switch.
#pragma once
#include "control/core/filterpage.h"
#include "control/ui/qtpage.h"

class QCheckBox;
class QPushButton;

class QtFilterPage : public QtControlPage {
public:
    QtFilterPage(PanelContext& context, QWidget* parent = nullptr);
    ControlPage& Core() override { return core_; }
    void LoadFromCore() override;
    void StoreToCore() override;

private:
    CVilus core_;
    QCheckBox* filter_;
    QPushButton* virus_;
    QPushButton* mail_;
};
