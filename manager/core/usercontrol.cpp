// The mail control editor: NQT.CTL read with the control-file syntax the
// delivery agent shares, written through common/userfiles, and the reply
// files opened in the text editor.
#include "manager/core/usercontrol.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/ctlsyntax/ctlsyntax.h"
#include "common/userfiles/userfiles.h"
#include "common/winaccount/messageport.h"
#include "platform/base/errortext.h"
#include "platform/base/lasterror.h"
#include "platform/base/root.h"
#include "platform/files/files.h"
#include "platform/shell/shell.h"

namespace {

constexpr char kAccountCaption[] = "account";
constexpr char kNqtCaption[] = "nqt.ctl";
constexpr char kAddInDialogTitle[] = "Add-in auto process";
constexpr size_t kLineChars = 255;
constexpr unsigned long kMaxDataSize = 2147483647;

enum class Key {
    Subject,
    ReplyFrom,
    ReplyTo,
    ForwardTo,
    ForwardFrom,
    Discard,
    RecordReplies,
    EchoMessage,
    DeleteHeader,
    CopyReplies,
    DataDiscard,
    DataSize,
    Module,
};

// Recognised by the start of the line, tested in this order.
const struct {
    const char* prefix;
    Key key;
} kKeys[] = {
    {"subject", Key::Subject},
    {"replyfrom", Key::ReplyFrom},
    {"replyto", Key::ReplyTo},
    {"forwardto", Key::ForwardTo},
    {"forwardfrom", Key::ForwardFrom},
    {"discard", Key::Discard},
    {"recordreplies", Key::RecordReplies},
    {"echomessage", Key::EchoMessage},
    {"deleteheader", Key::DeleteHeader},
    {"copyreplies", Key::CopyReplies},
    {"datadiscard", Key::DataDiscard},
    {"datasize", Key::DataSize},
    {"module", Key::Module},
};

bool StartsNoCase(const char* line, const char* prefix) { return strncasecmp(line, prefix, std::strlen(prefix)) == 0; }

bool Yes(const char* value) { return strcasecmp(value, "yes") == 0; }

// A decimal number as the agent takes it: clamped to 0..2147483647.
std::string DataSizeText(const char* value)
{
    const char* p = value;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    unsigned long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n < kMaxDataSize ? n * 10 + static_cast<unsigned>(*p - '0') : n;
    }
    if (negative) {
        n = 0;
    }
    return std::to_string(n > kMaxDataSize ? kMaxDataSize : n);
}

// The return path of forwards after the first blank or "=": only "=" is
// skipped, so a blank value (the empty return path) survives.
void SetForwardFrom(ControlFileSettings* s, const char* separator)
{
    const char* raw = SkipCtlEquals(separator);
    if (*raw == '\0') {
        s->forwardFromChoice = 0;
    } else if (std::strcmp(raw, "*") == 0) {
        s->forwardFromChoice = 1;
    } else if (std::strspn(raw, " ") == std::strlen(raw)) {
        // The agent reads any run of blanks as the one blank.
        s->forwardFromChoice = 2;
    } else {
        s->forwardFromChoice = 3;
        s->forwardFrom = SkipCtlSeparators(separator);
    }
}

void ApplyKeyLine(UserControlDialogValues* v, const char* line)
{
    const char* separator = std::strpbrk(line, " =");
    if (!separator) {
        return;
    }
    ControlFileSettings& s = v->settings;
    for (const auto& k : kKeys) {
        if (!StartsNoCase(line, k.prefix)) {
            continue;
        }
        const char* value = SkipCtlSeparators(separator);
        switch (k.key) {
        case Key::Subject: s.replySubject = value; break;
        case Key::ReplyFrom: s.replyFrom = value; break;
        case Key::ReplyTo: s.replyTo = value; break;
        case Key::ForwardTo: s.forwardTo = value; break;
        case Key::ForwardFrom: SetForwardFrom(&s, separator); break;
        case Key::Discard: s.keepCopy = !Yes(value); break;
        case Key::RecordReplies: s.recordReplies = Yes(value); break;
        case Key::EchoMessage: s.echoMessage = Yes(value); break;
        case Key::DeleteHeader: s.deleteHeader = Yes(value); break;
        case Key::CopyReplies: s.copyReplies = Yes(value); break;
        case Key::DataDiscard: s.dataDiscard = Yes(value); break;
        case Key::DataSize:
            s.sizeLimit = true;
            v->dataSize = DataSizeText(value);
            break;
        case Key::Module: s.module = value; break;
        }
        return;
    }
}

bool HasControlCharacter(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// A text that goes into the file after `key`: one line of the file, which
// the agent reads only up to 255 characters.
bool CheckText(const char* key, const std::string& text)
{
    if (HasControlCharacter(text)) {
        ManagerMessageBox("Enter no control characters.", kUserControlCaption);
        return false;
    }
    size_t limit = kLineChars - std::strlen(key);
    if (text.size() > limit) {
        char message[64];
        std::snprintf(message, sizeof message, "Enter no more than %zu characters.", limit);
        ManagerMessageBox(message, kUserControlCaption);
        return false;
    }
    return true;
}

bool ParseDataSize(const std::string& text, unsigned long* out)
{
    if (text.empty() || text.size() > 10) {
        return false;
    }
    unsigned long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > kMaxDataSize) {
        return false;
    }
    *out = static_cast<unsigned long>(n);
    return true;
}

bool SizeIsWritten(const UserControlDialogValues& v)
{
    return v.enable && v.settings.mode != 2 && v.settings.dataDiscard && v.settings.sizeLimit;
}

// The file `name` of `dir` (found in any case; created empty, without
// replacing anything, when it does not open) in the text editor.
void EditTextFile(const std::string& dir, const char* name)
{
    if (dir.empty()) {
        return;
    }
    std::string path = UserFilePath(dir, name);
    if (!ReadUserFile(dir, name) && !PublishFile(path.c_str(), "", false, kUserFileMode)) {
        return;
    }
    DWORD error = OpenTextEditor(path);
    if (error != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "The text editor could not be started (%lu).",
                      static_cast<unsigned long>(error));
        ManagerMessageBox(text, kNqtCaption);
    }
}

// The failed write or delete of `path`, with the error's text.
void ShowFileError(const std::string& path, DWORD error)
{
    std::string reason;
    if (const char* text = SystemMessageText(error)) {
        reason = text;
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
            reason.pop_back();
        }
    }
    char code[32];
    std::snprintf(code, sizeof code, "(%lu)", static_cast<unsigned long>(error));
    ManagerMessageBox(path + "\n" + (reason.empty() ? "" : reason + " ") + code, kUserControlCaption);
}

// Whether the agent would load a module of this bare name (the chooser
// gives names of the modules directory; the agent refuses some of them).
bool IsLoadableModuleName(const std::string& name)
{
    if (name.empty() || name[0] == '.' || name.size() > 255) {
        return false;
    }
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c == '"' || c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ReadControlFileValues(const std::string& dir, UserControlDialogValues* values)
{
    values->enable = false;
    values->settings = ControlFileSettings{};
    values->dataSize = "0";
    std::string content;
    if (!ReadUserFile(dir, kControlFile, &content, 1 << 20)) {
        return false;
    }
    values->enable = true;
    size_t at = 0;
    while (at < content.size()) {
        size_t end = content.find('\n', at);
        std::string line = content.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? content.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The agent ignores longer lines, so the editor does not show them.
        if (line.size() > kLineChars) {
            continue;
        }
        const char* p = line.c_str();
        while (*p == ' ') {
            ++p;
        }
        if (StartsNoCase(p, "[autoforward]")) {
            values->settings.mode = 1;
        } else if (StartsNoCase(p, "[autoreply]")) {
            values->settings.mode = 2;
        } else {
            ApplyKeyLine(values, p);
        }
    }
    return true;
}

UserControlEnables UpdateControls(const UserControlDialogValues& v)
{
    UserControlEnables e;
    if (!v.enable) {
        return e;
    }
    const ControlFileSettings& s = v.settings;
    e.modes = e.keepCopy = e.addIn = true;
    if (s.mode == 2) {
        e.reply = e.replyFiles = e.echoMessage = e.recordReplies = true;
        e.deleteHeader = s.echoMessage;
        e.copyReplies = s.recordReplies;
    } else {
        e.forwardTo = e.forwardFrom = e.dataDiscard = true;
        e.sendTo = s.forwardFromChoice == 3;
        e.sizeLimit = s.dataDiscard;
        e.dataSize = s.dataDiscard && s.sizeLimit;
    }
    return e;
}

bool CheckUserControlDialog(const UserControlDialogValues& v)
{
    if (!v.enable) {
        return true;
    }
    const ControlFileSettings& s = v.settings;
    if (s.mode == 2) {
        if (!CheckText("ReplyFrom=", s.replyFrom) || !CheckText("ReplyTo=", s.replyTo) ||
            !CheckText("Subject=", s.replySubject)) {
            return false;
        }
    } else {
        if (!CheckText("ForwardTo=", s.forwardTo) ||
            (s.forwardFromChoice == 3 && !CheckText("ForwardFrom=", s.forwardFrom))) {
            return false;
        }
    }
    if (!CheckText("Module=", s.module)) {
        return false;
    }
    unsigned long size = 0;
    if (SizeIsWritten(v) && !ParseDataSize(v.dataSize, &size)) {
        ManagerMessageBox("Enter a number from 0 to 2147483647.", kUserControlCaption);
        return false;
    }
    return true;
}

void EditAutoReply(const std::string& dir) { EditTextFile(dir, kAutoReplyTextFile); }

void EditNoReply(const std::string& dir) { EditTextFile(dir, kNoReplyListFile); }

void ViewReplied(const std::string& dir) { EditTextFile(dir, kRepliedListFile); }

void EditControlFile(const std::string& dir) { EditTextFile(dir, kControlFile); }

std::optional<std::string> SelectAddInModule(ManagerUi& ui)
{
    const std::string modules = ZovPath(kAddInModulesDir);
    FileDialogRequest request;
    request.title = kAddInDialogTitle;
    // The system's label; the modules are shared objects.
    request.filters = {"DLL Files (*.dll) (*.so)", "All Files (*.*)"};
    request.directory = modules;
    std::optional<std::string> chosen = ui.RunFileDialog(request);
    if (!chosen) {
        return std::nullopt;
    }
    std::optional<std::string> name = AddInModuleName(*chosen);
    if (!name || !IsLoadableModuleName(*name)) {
        ManagerMessageBox("Select a module of " + modules, kAddInDialogTitle);
        return std::nullopt;
    }
    return "\"" + *name + "\"";
}

void OnEditUserControl(ManagerSession& s)
{
    const TreeItem* item = s.tree.Selected();
    if (!item || !item->parent || item->parent->text == kDomainListsRoot) {
        ManagerMessageBox("Select domain.", kAccountCaption);
        return;
    }
    std::vector<int> rows = s.ui.SelectedRows();
    if (rows.empty() || rows.front() < 0 || rows.front() >= s.doc.RowCount() || !s.userControlDialog) {
        return;
    }
    int pos = rows.front();
    const std::string account = s.doc.rows[pos].name;
    std::string dir = UserMailDir(account.c_str());
    if (dir.empty() || dir.front() != '/') {
        ManagerMessageBox("The account has no mailbox directory.", kAccountCaption);
        return;
    }
    CreateDirectory(dir.c_str());
    UserControlDialogValues v;
    v.account = account;
    v.mailDir = dir;
    ReadControlFileValues(dir, &v);
    UserControlActions actions;
    actions.editControlFile = [dir] { EditControlFile(dir); };
    actions.editBody = [dir] { EditAutoReply(dir); };
    actions.editNoReply = [dir] { EditNoReply(dir); };
    actions.viewReplied = [dir] { ViewReplied(dir); };
    actions.selectAddIn = [&s] { return SelectAddInModule(s.ui); };
    if (!s.userControlDialog->Run(v, CheckUserControlDialog, actions)) {
        return;
    }
    CreateMailDirectory(account.c_str());
    const std::string path = UserFilePath(dir, kControlFile);
    if (v.enable) {
        ControlFileSettings settings = v.settings;
        if (SizeIsWritten(v)) {
            ParseDataSize(v.dataSize, &settings.dataSize);
        }
        if (!WriteControlFile(dir, settings)) {
            ShowFileError(path, GetLastError());
            return;
        }
        if (settings.mode == 2 && !settings.copyReplies &&
            ManagerMessageBox("Does it make noreply.txt empty?", kNqtCaption, MB_YESNO) == IDYES) {
            RemoveUserFile(dir, "noreply.txt");
        }
    } else if (!DeleteControlFile(dir)) {
        ShowFileError(path, GetLastError());
        return;
    }
    s.doc.rows[pos].mailControl = v.enable ? (v.settings.mode == 2 ? 2 : 1) : 0;
    s.ui.RefreshAccountRow(pos);
}
