// Message boxes of the account manager's core (see messageport.h).
#include "common/winaccount/messageport.h"

#include <cstdio>

namespace {

ConsoleMessagePort consolePort;
MessagePort* installedPort = nullptr;
std::string appTitle = kManagerAppTitle;

} // namespace

int ConsoleMessagePort::Show(const std::string& text, const std::string& caption, unsigned)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
}

int RecordingMessagePort::Show(const std::string& text, const std::string& caption, unsigned type)
{
    boxes_.push_back({text, caption, type});
    return answer_;
}

MessagePort& ManagerMessagePort()
{
    return installedPort ? *installedPort : consolePort;
}

void SetManagerMessagePort(MessagePort* port)
{
    installedPort = port;
}

const std::string& MessageAppTitle()
{
    return appTitle;
}

void SetMessageAppTitle(const std::string& title)
{
    appTitle = title;
}

int ManagerMessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    return ManagerMessagePort().Show(text, caption.empty() ? appTitle : caption, type);
}
