// The Qt form of the Setup page ("Setup") over its core page CDir.
#pragma once
#include <functional>

#include "control/core/dirpage.h"
#include "control/ui/qtpage.h"

class QCheckBox;
class QLineEdit;
class QListWidget;

class QtDirPage : public QtControlPage {
public:
    // `editGatewayTable` is what "Gateway table" runs.
    QtDirPage(PanelContext& context, QWidget* parent, std::function<void()> editGatewayTable = {});

    ~QtDirPage() override;

    ControlPage& Core() override { return core_; }
    CDir& Page() { return core_; }
    void LoadFromCore() override;
    void StoreToCore() override;

private:
    void OnAddDnsServer();
    void OnDeleteDnsServer();

    CDir core_;
    QLineEdit* sendGateway_;
    QCheckBox* mailForward_;
    QLineEdit* mailSpoolDir_;
    QLineEdit* mailInBoxDir_;
    QListWidget* dnsList_;
    QLineEdit* dnsServer_;
    QCheckBox* accountManager_;
    bool loading_ = false;
};
