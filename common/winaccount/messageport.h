// The account manager's message boxes, behind a port so that its core runs
// without a toolkit: the desktop front end installs a port that shows real
// boxes, tests install a recording one. Without an installed port boxes go
// to the console (standard error) and answer IDOK.
#pragma once
#include <string>
#include <vector>

// Caption of every box that names none of its own.
constexpr const char kManagerAppTitle[] = "User Manager";

constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_OKCANCEL = 0x0001;
constexpr unsigned MB_YESNO = 0x0004;
constexpr unsigned MB_ICONSTOP = 0x0010;
constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class MessagePort {
public:
    virtual ~MessagePort() = default;
    // Shows `text` under `caption` with the buttons of `type`; returns the
    // button chosen.
    virtual int Show(const std::string& text, const std::string& caption, unsigned type) = 0;
};

// Writes "caption: text" to standard error and answers IDOK.
class ConsoleMessagePort : public MessagePort {
public:
    int Show(const std::string& text, const std::string& caption, unsigned type) override;
};

// Keeps every box and answers with `answer`.
class RecordingMessagePort : public MessagePort {
public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned type;
    };
    explicit RecordingMessagePort(int answer = IDOK) : answer_(answer) {}
    int Show(const std::string& text, const std::string& caption, unsigned type) override;
    const std::vector<Box>& boxes() const { return boxes_; }

private:
    int answer_;
    std::vector<Box> boxes_;
};

// The port in use (never null) and its replacement; null restores the
// console port. The caller keeps the installed port alive.
MessagePort& ManagerMessagePort();
void SetManagerMessagePort(MessagePort* port);

// The caption of boxes that name none: kManagerAppTitle unless a program
// sets its own.
const std::string& MessageAppTitle();
void SetMessageAppTitle(const std::string& title);

// A box through the port; an empty caption is the application title.
int ManagerMessageBox(const std::string& text, const std::string& caption = "", unsigned type = MB_OK);
