// zovmanager: the account manager of the mail server, a Qt Widgets program
// over the manager's core. Its current directory is etc/zov/ below ZOV_ROOT.
//
// ZOV_MANAGER_TREE_DUMP=1 makes it print the domain tree on standard output
// once the tree is loaded (one item a line, two blanks of indent a level)
// and close its window, so that scripts can see what it shows. With
// ZOV_MANAGER_TREE_DUMP=rows each kind node is selected in turn, as a click
// would, and the rows the right pane then shows follow it (their columns
// separated by tabs, one level deeper).
#include <QApplication>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "manager/ui/accountlistmodel.h"
#include "manager/ui/leftview.h"
#include "manager/ui/managerapp.h"
#include "manager/ui/usermanagerview.h"
#include "platform/base/root.h"

namespace {

// The tree, each kind node followed by the rows its selection shows.
std::string DumpTreeWithRows(ManagerApp& manager)
{
    CLeftView* tree = manager.Frame().LeftView();
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        items.push_back(*it);
    }
    std::string out;
    for (QTreeWidgetItem* item : items) {
        int depth = 0;
        for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) {
            ++depth;
        }
        out += std::string(2 * depth, ' ') + item->text(0).toStdString() + "\n";
        if (depth != 2) {
            continue;
        }
        tree->setCurrentItem(item);
        const AccountListModel& rows = manager.Frame().RightView()->Model();
        for (int r = 0; r < rows.rowCount(); ++r) {
            std::string line(2 * (depth + 1), ' ');
            for (int c = 0; c < rows.columnCount(); ++c) {
                line += (c ? "\t" : "") + rows.data(rows.index(r, c), Qt::DisplayRole).toString().toStdString();
            }
            out += line + "\n";
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("zovmanager");
    if (!EnterConfigDirectory()) {
        std::fprintf(stderr, "zovmanager: the directory etc/zov/ below the installation root cannot be entered\n");
        return 1;
    }
    ManagerApp manager;
    manager.Start();
    const char* dump = std::getenv("ZOV_MANAGER_TREE_DUMP");
    if (dump && (std::strcmp(dump, "1") == 0 || std::strcmp(dump, "rows") == 0)) {
        std::string text = std::strcmp(dump, "rows") == 0 ? DumpTreeWithRows(manager) : manager.Frame().LeftView()->Dump();
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        QTimer::singleShot(0, &manager.Frame(), [&manager] { manager.Frame().close(); });
    }
    return app.exec();
}
