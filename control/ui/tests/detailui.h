// The detail dialogs' front-end fixture: a private root with the service
// keys, real message boxes under the panel's caption, and the texts of a
// list widget.
#pragma once
#include <QListWidget>

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/settings.h"
#include "manager/ui/qtmessageport.h"
#include "tests/support/qtuitest.h"

class DetailUiTest : public QtUiTest {
protected:
    void SetUp() override
    {
        QtUiTest::SetUp();
        for (const char* k : {kNqtKey, kZovrsKey, kZovdsKey, kZovpop3dKey, kZovimap4dKey, kZovdsParameters}) {
            RegEnsureKey(nullptr, k);
        }
        SetManagerMessagePort(&port_);
        SetMessageAppTitle("ZovControl");
    }
    void TearDown() override { SetManagerMessagePort(nullptr); }

    static std::vector<std::string> Items(const QListWidget* list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i) {
            out.push_back(list->item(i)->text().toStdString());
        }
        return out;
    }
    static std::string Export() { return Zovreg({"export"}); }
    // A check box or radio pressed with the space bar: a mouse click at the
    // centre of a wide one misses its label.
    static void Press(QAbstractButton* button)
    {
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    }

    QtMessagePort port_;
};
