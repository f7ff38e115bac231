// The control panel's run: ports, form title, program directory, hooks.
#include "control/ui/panelapp.h"

#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/core/servicecontrol.h"
#include "control/ui/pagetable.h"
#include "control/ui/propertysheet.h"

namespace {

std::string DumpSheet(const QtPropertySheet& sheet)
{
    std::string out = sheet.windowTitle().toStdString() + "\n";
    QTabWidget* tabs = sheet.Tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        out += "  " + tabs->tabText(i).toStdString() + (i == tabs->currentIndex() ? " *" : "") + "\n";
    }
    return out;
}

} // namespace

void RunPanelSheet(PanelContext& context)
{
    QtPropertySheet sheet(context, PanelPageTable());
    const char* dump = std::getenv("ZOV_CONTROL_SHEET_DUMP");
    if (dump && std::strcmp(dump, "1") == 0) {
        QTimer::singleShot(0, &sheet, [&sheet] {
            std::fputs(DumpSheet(sheet).c_str(), stdout);
            std::fflush(stdout);
            sheet.reject();
        });
    }
    sheet.exec();
}

PanelApp::PanelApp()
{
    SetMessageAppTitle(kPanelCaption);
    SetManagerMessagePort(&port_);
    accountMode_.SetTitle(kAccountModeTitle);
    context_.programDir = PanelProgramDir();
    hooks_.runSheet = RunPanelSheet;
    hooks_.registerAllServices = [this] { RegisterAllServices(context_.programDir); };
}

PanelApp::~PanelApp() { SetManagerMessagePort(nullptr); }

void PanelApp::Run() { InitInstance(context_, accountMode_, hooks_); }
