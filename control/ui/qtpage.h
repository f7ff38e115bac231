// The Qt side of a sheet page: a widget bound to its core page. The sheet
// moves the widgets' values into the core before the checks and applies,
// and back after the core changed them; a page reports edits by
// `SetModified` so that the sheet enables "Apply".
#pragma once
#include <QWidget>

#include <functional>

#include "control/core/page.h"

class QtControlPage : public QWidget {
public:
    explicit QtControlPage(QWidget* parent = nullptr) : QWidget(parent) {}
    virtual ControlPage& Core() = 0;
    // Core values into the widgets (after OnInitDialog and after a button
    // changed them).
    virtual void LoadFromCore() = 0;
    // Widget values into the core (before CheckApply).
    virtual void StoreToCore() = 0;

    // The sheet's "Apply" enabling.
    void SetModifiedHandler(std::function<void()> handler) { modified_ = std::move(handler); }

protected:
    void SetModified()
    {
        if (modified_) {
            modified_();
        }
    }

private:
    std::function<void()> modified_;
};
