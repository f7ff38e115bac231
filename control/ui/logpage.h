// The Logging page's widgets: six log switches, the sorted copy list with
// its address edit and the Add and Delete buttons.
#pragma once
#include "control/core/logpage.h"
#include "control/ui/qtpage.h"

class QCheckBox;
class QLineEdit;
class QListWidget;

class QtLogPage : public QtControlPage {
public:
    QtLogPage(PanelContext& context, QWidget* parent = nullptr);
    ControlPage& Core() override { return core_; }
    void LoadFromCore() override;
    void StoreToCore() override;

private:
    // Takes the widgets' values, runs a handler of the core, shows the result.
    template <typename Handler>
    void Run(Handler handler);

    CLog core_;
    QCheckBox* mailInlog_;
    QCheckBox* mailOutlog_;
    QCheckBox* pop3Log_;
    QCheckBox* imap4Log_;
    QCheckBox* acceptlog_;
    QCheckBox* senderlog_;
    QListWidget* copyList_;
    QLineEdit* copyAddress_;
};
