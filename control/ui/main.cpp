// zovcontrol: the control panel of the mail server, one property sheet over
// the settings of every service. Its current directory is etc/zov/ below
// ZOV_ROOT.
//
// ZOV_CONTROL_SHEET_DUMP=1 makes it print the sheet's caption and its tabs
// (the selected one marked "*") on standard output once the sheet is up,
// then close the sheet as Cancel would, so that scripts can see it start.
#include <QApplication>

#include <cstdio>

#include "control/ui/panelapp.h"
#include "platform/base/root.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("zovcontrol");
    if (!EnterConfigDirectory()) {
        std::fprintf(stderr, "zovcontrol: the directory etc/zov/ below the installation root cannot be entered\n");
        return 1;
    }
    PanelApp panel;
    panel.Run();
    return 0;
}
