// Helpers of the Qt front ends' tests: the tools run to read back what a
// dialog stored, a waiter that acts on a modal dialog from inside its own
// event loop, typing and clicking as a person would, and the screenshots
// written on request.
#pragma once
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/netfixture.h"

// A private root (see ManagerCoreTest) with the readers of what was stored.
class QtUiTest : public ManagerCoreTest {
protected:
    static std::string Zovreg(const std::vector<std::string>& args, int* exit = nullptr)
    {
        return Tool("zovreg", args, exit);
    }

    // The data of one value as `zovreg get` prints it ("<none>" when absent).
    static std::string RegValue(const std::string& key, const std::string& name)
    {
        int exit = 0;
        std::string line = Zovreg({"get", key, name}, &exit);
        size_t tab = line.find('\t', line.find('\t') + 1);
        if (exit != 0 || tab == std::string::npos) {
            return "<none>";
        }
        std::string data = line.substr(tab + 1);
        if (!data.empty() && data.back() == '\n') {
            data.pop_back();
        }
        return data;
    }

    // With ZOV_SCREENSHOT_DIR set, `widget` as <dir>/<name>.png.
    static void Shoot(QWidget* widget, const std::string& name)
    {
        const char* dir = std::getenv("ZOV_SCREENSHOT_DIR");
        if (!dir || !*dir) {
            return;
        }
        std::filesystem::create_directories(dir);
        std::string path = std::string(dir) + "/" + name + ".png";
        EXPECT_TRUE(widget->grab().save(QString::fromStdString(path))) << path;
    }

};

// Acts once on the first visible modal widget of type T, from inside the
// event loop that shows it: a zero timer looks each time the loop is idle,
// so the wait is for the widget, never for a time. The widget is made the
// active window first (the offscreen platform leaves an owned dialog
// inactive), so that focus moves and shortcuts work in it.
class ModalWait {
public:
    template <typename T>
    explicit ModalWait(std::function<void(T*)> act) : timer_(new QTimer)
    {
        timer_->setInterval(0);
        QObject::connect(timer_, &QTimer::timeout, [this, act] {
            T* w = dynamic_cast<T*>(QApplication::activeModalWidget());
            if (ran_ || !w || !w->isVisible()) {
                return;
            }
            if (QApplication::activeWindow() != w) {
                w->activateWindow();
                return;
            }
            ran_ = true;
            timer_->stop();
            act(w);
        });
        timer_->start();
    }
    ~ModalWait() { delete timer_; }
    ModalWait(const ModalWait&) = delete;
    ModalWait& operator=(const ModalWait&) = delete;
    bool ran() const { return ran_; }

private:
    QTimer* timer_;
    bool ran_ = false;
};

// What a message box showed.
struct SeenBox {
    std::string text;
    std::string caption;
};

// Answers the next message box with `button` and keeps what it showed.
inline std::unique_ptr<ModalWait> AnswerBox(SeenBox* seen, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    return std::make_unique<ModalWait>(std::function<void(QMessageBox*)>([seen, button](QMessageBox* box) {
        seen->text = box->text().toStdString();
        seen->caption = box->windowTitle().toStdString();
        QAbstractButton* b = box->button(button);
        if (b) {
            QTest::mouseClick(b, Qt::LeftButton);
        } else {
            box->reject();
        }
    }));
}

// Clicks a dialog's standard button.
inline void ClickButton(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QPushButton* b = box->button(which);
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Replaces the text of a line edit by typing, as a person would.
template <typename Edit>
inline void Type(Edit* edit, const QString& text)
{
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}
