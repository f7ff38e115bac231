// zovcontrol: the control panel of the mail server, one property sheet over
// the settings of every service. Its current directory is etc/zov/ below
// ZOV_ROOT.
//
// ZOV_CONTROL_SHEET_DUMP=1 makes it print the sheet's caption and its tabs
// (the selected one marked "*") on standard output once the sheet is up,
// then close the sheet as Cancel would, so that scripts can see it start.
#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/core/startup.h"
#include "control/ui/pagetable.h"
#include "control/ui/propertysheet.h"
#include "manager/ui/accountmodeform.h"
#include "manager/ui/qtmessageport.h"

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

void RunSheet(PanelContext& context)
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("zovcontrol");
    if (!EnterPanelDirectory()) {
        std::fprintf(stderr, "zovcontrol: the directory etc/zov/ below the installation root cannot be entered\n");
        return 1;
    }
    SetMessageAppTitle(kPanelCaption);
    QtMessagePort port;
    SetManagerMessagePort(&port);
    QtAccountModeDialog accountMode;
    accountMode.SetTitle(kAccountModeTitle);

    PanelContext context;
    context.programDir = PanelProgramDir();
    StartupHooks hooks;
    hooks.runSheet = RunSheet;
    // hooks.registerAllServices: the Service page's RegisterAllServices.
    InitInstance(context, accountMode, hooks);
    SetManagerMessagePort(nullptr);
    return 0;
}
