// Fixture of the control panel's Qt page tests: a private root (see
// QtUiTest), the boxes recorded under the panel's caption, and the tab
// order as a person moves through a page.
#pragma once
#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/settings.h"
#include "tests/support/qtuitest.h"

#include <initializer_list>

class ControlUiTest : public QtUiTest {
protected:
    void SetUp() override
    {
        QtUiTest::SetUp();
        SetManagerMessagePort(&boxes_);
        SetMessageAppTitle("ZovControl");
    }
    void TearDown() override
    {
        SetManagerMessagePort(nullptr);
        SetMessageAppTitle(kManagerAppTitle);
    }

    static void MakeKeys(std::initializer_list<const char*> keys)
    {
        for (const char* k : keys) {
            RegEnsureKey(nullptr, k);
        }
    }

    // The next widget that Tab reaches from `w`: the focus chain without the
    // widgets that take no tab focus.
    static QWidget* NextTab(QWidget* w)
    {
        for (QWidget* next = w->nextInFocusChain(); next && next != w; next = next->nextInFocusChain()) {
            if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(w->window()) && next->isEnabled()) {
                return next;
            }
        }
        return nullptr;
    }

    RecordingMessagePort boxes_;
};
