// The Service page's rows as a given user sees them, for the tests that run
// the control panel's core under setpriv: the start-up load, the page's
// first showing, and with "press" every row's first button, "Stop" and
// "Remove" pressed once; prints the receiver's loaded port, each row and
// every message box.
//   panelrows PROGRAMDIR [press]
#include "common/winaccount/messageport.h"
#include "control/core/servicepage.h"

#include <cstdio>
#include <cstring>

namespace {

void PrintRows(const CService& page)
{
    for (int row = 0; row < kServiceRows; ++row) {
        const ServiceRowView& v = page.rows[row];
        std::printf("row %s %d %s%s%s%s\n", ServiceRowAt(row).service, v.state, v.firstText.c_str(),
                    v.firstEnabled ? " first" : "", v.stopEnabled ? " stop" : "", v.removeEnabled ? " remove" : "");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "press") != 0)) {
        std::fprintf(stderr, "usage: panelrows PROGRAMDIR [press]\n");
        return 2;
    }
    RecordingMessagePort boxes;
    SetManagerMessagePort(&boxes);
    PanelContext context;
    context.programDir = argv[1];
    LoadPanelSettings(context.settings);
    CService page(context, nullptr);
    page.OnInitDialog();
    page.OnSetActive();
    std::printf("port %s\n", page.ports[0].c_str());
    PrintRows(page);
    if (argc == 3) {
        for (int row = 0; row < kServiceRows; ++row) {
            page.OnStart(row);
            page.OnStop(row);
            page.OnRemove(row);
        }
        PrintRows(page);
    }
    for (const auto& b : boxes.boxes()) {
        std::printf("box: %s\n", b.text.c_str());
    }
    SetManagerMessagePort(nullptr);
    return 0;
}
