// The Qt form of the Service page (core: control/core/servicepage.h).
#pragma once
#include "control/core/servicepage.h"
#include "control/ui/qtpage.h"

#include <array>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class QtServicePage : public QtControlPage {
public:
    // `details` opens a row's detail dialog (0 receiver .. 3 IMAP4).
    QtServicePage(PanelContext& context, std::function<void(int row)> details, QWidget* parent = nullptr);

    ControlPage& Core() override { return core_; }
    CService& Service() { return core_; }
    void LoadFromCore() override;
    void StoreToCore() override;

private:
    struct RowWidgets {
        QLabel* name = nullptr;
        QLabel* portLabel = nullptr;
        QLineEdit* port = nullptr;
        QPushButton* first = nullptr;
        QPushButton* stop = nullptr;
        QPushButton* remove = nullptr;
        QPushButton* details = nullptr;
    };
    void BuildRow(int row);
    void ShowRows();
    void ShowThreadSwitch();
    // A row button: the core's operation, then the rows redrawn; the typed
    // values are left as they are.
    void RowButton(int row, void (CService::*operation)(int));

    CService core_;
    std::array<RowWidgets, kServiceRows> rows_;
    QComboBox* authMode_ = nullptr;
    QButtonGroup* authOnly_ = nullptr;
    QCheckBox* vrfy_ = nullptr;
    QCheckBox* multiThread_ = nullptr;
    QLabel* threadLabel_ = nullptr;
    QLineEdit* maxThread_ = nullptr;
    QCheckBox* exclusiveApop_ = nullptr;
};
