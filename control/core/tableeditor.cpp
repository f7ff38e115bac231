// The table editors: open for reading, else publish the template; then the
// text editor, not waited for.
#include "control/core/tableeditor.h"

#include "common/tabletemplates/tabletemplates.h"
#include "common/winaccount/messageport.h"
#include "platform/base/errortext.h"
#include "platform/base/lasterror.h"
#include "platform/base/root.h"
#include "platform/files/files.h"
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kTableMode = 0644;

// A regular file that opens for reading (a link to one counts).
bool OpensAsTable(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

void ShowCreateFailure(const std::string& path, DWORD error)
{
    std::string reason;
    if (const char* text = SystemMessageText(error)) {
        reason = text;
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
            reason.pop_back();
        }
        reason += " ";
    }
    ManagerMessageBox(path + " could not be created.\n" + reason + "(" + std::to_string(error) + ")", "",
                      MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

std::string PanelTablePath(const std::string& fileName) { return ZovPath("etc/zov/" + fileName); }

void EditPanelTable(const std::string& fileName, std::string_view text)
{
    std::string path = PanelTablePath(fileName);
    if (!OpensAsTable(path) && !PublishFile(path.c_str(), text, false, kTableMode)) {
        ShowCreateFailure(path, GetLastError());
        return;
    }
    OpenTextEditor(path);
}

void EditGatewayTable() { EditPanelTable("gateway.dat", kGatewayTableTemplate); }

void EditRelayTable() { EditPanelTable("effect.dat", kRelayTableTemplate); }

void EditOrdbTable() { EditPanelTable("ordb.dat", kOrdbTableTemplate); }

void EditOrdbPassTable() { EditPanelTable("passdb.dat", kOrdbPassTableTemplate); }

void EditFilterFile(const char* fileName) { EditPanelTable(fileName, kFilterFileTemplate); }
