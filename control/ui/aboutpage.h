// The About page: the suite's title line and the component list, read
// again at every showing.
#pragma once
#include "control/core/aboutpage.h"
#include "control/ui/qtpage.h"

class QLabel;

class QtAboutPage : public QtControlPage {
public:
    QtAboutPage(PanelContext& context, QWidget* parent);
    ControlPage& Core() override { return core_; }
    void LoadFromCore() override;
    void StoreToCore() override {}

private:
    CAbout core_;
    QLabel* title_;
    QLabel* components_;
};
