// zovmanager: the account manager of the mail server, a Qt Widgets program
// over the manager's core. Its current directory is etc/zov/ below ZOV_ROOT.
//
// ZOV_MANAGER_TREE_DUMP=1 makes it print the domain tree on standard output
// once the tree is loaded (one item a line, two blanks of indent a level)
// and close its window, so that scripts can see what it shows.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "manager/ui/leftview.h"
#include "manager/ui/managerapp.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("zovmanager");
    if (!EnterManagerDirectory()) {
        std::fprintf(stderr, "zovmanager: the directory etc/zov/ below the installation root cannot be entered\n");
        return 1;
    }
    ManagerApp manager;
    manager.Start();
    const char* dump = std::getenv("ZOV_MANAGER_TREE_DUMP");
    if (dump && std::strcmp(dump, "1") == 0) {
        std::fputs(manager.Frame().LeftView()->Dump().c_str(), stdout);
        std::fflush(stdout);
        QTimer::singleShot(0, &manager.Frame(), [&manager] { manager.Frame().close(); });
    }
    return app.exec();
}
