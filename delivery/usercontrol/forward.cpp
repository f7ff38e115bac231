// The automatic forward of a local delivery: a new queue entry beside the
// message, with the forward's return path and its recipients (aliases
// applied), and the forward mode step with its trimmed copy.
#include "delivery/usercontrol/usercontrol.h"

#include "delivery/usercontrol/actioncommon.h"
#include "delivery/usercontrol/fileio.h"

#include "delivery/local/aliases.h"
#include "delivery/spool/copyqueuefile.h"
#include "delivery/spool/settings.h"

#include "platform/files/files.h"

#include <cstdio>
#include <vector>

namespace {

using usercontrol::kNoTag;
using usercontrol::Trace;

// The file of a "file:" list: a bare name, or a path naming a file directly
// in the mailbox directory; "" when it names anything else.
std::string ListFileName(std::string name, const std::string& mailboxDir)
{
    // Backslashes become slashes first, so a path written either way meets the same directory
    // test.
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::string::size_type slash = name.rfind('/');
    if (slash != std::string::npos) {
        // With the mailbox /m/joe/ the name /m/joe/list.txt gives the directory /m/joe, equal to
        // the mailbox once its last slash is dropped, and the result is list.txt. The names
        // sub/list.txt and /list.txt are refused.
        std::string dir = name.substr(0, slash);
        std::string own = mailboxDir;
        while (own.size() > 1 && own.back() == '/') {
            own.pop_back();
        }
        if (dir != own) {
            return {};
        }
        name = name.substr(slash + 1);
    }
    if (name.empty() || name == "." || name == "..") {
        return {};
    }
    return name;
}

// The forward's addresses; false when a "file:" list cannot be read.
bool ForwardAddresses(const UserControl& control, const std::string& mailboxDir, std::vector<std::string>* out)
{
    if (!StartsWithNoCase(control.forwardTo, "file:")) {
        out->push_back(control.forwardTo);
        return true;
    }
    std::string given = control.forwardTo.substr(5);
    std::string name = ListFileName(given, mailboxDir);
    if (name.empty()) {
        Trace("%s forward list \"%s\" refused: only a file of the mailbox directory is read\n", kNoTag,
              given.c_str());
        return false;
    }
    usercontrol::UniqueFile list =
        usercontrol::OpenTextForReading(usercontrol::JoinPath(mailboxDir, usercontrol::UserFileName(mailboxDir, name)));
    if (!list) {
        Trace("%s forward list \"%s\" does not open: nothing forwarded\n", kNoTag, given.c_str());
        return false;
    }
    std::string line;
    bool tooLong = false;
    while (usercontrol::ReadTextLine(list.get(), &line, 2047, &tooLong)) {
        if (tooLong) {
            Trace("%s forward list \"%s\": line over 2047 characters dropped\n", kNoTag, given.c_str());
            continue;
        }
        if (!line.empty()) {
            out->push_back(line);
        }
    }
    return true;
}

// "Recipient: %s\n" lines of the usable addresses, aliases applied.
std::string RecipientLines(const std::vector<std::string>& addresses)
{
    std::string lines;
    // Taken by value, because ApplyAliases rewrites the string. One bad address drops only itself;
    // the others still get their lines.
    for (std::string address : addresses) {
        if (!usercontrol::IsUsableAddress(address)) {
            Trace("%s forward address \"%s\" dropped: it holds a line break, a control character or a blank\n", kNoTag,
                  address.c_str());
            continue;
        }
        ApplyAliases(kAliasesKey, &address);
        // Tested again because the alias text comes from the settings and ends up in the recipient
        // file just like the address.
        if (!usercontrol::IsUsableAddress(address)) {
            Trace("%s forward alias \"%s\" dropped\n", kNoTag, address.c_str());
            continue;
        }
        lines += "Recipient: " + address + "\n";
    }
    return lines;
}

} // namespace

// Overwrites context->sender with the forward's return path and does not put it back;
// RunForwardMode saves and restores it, and any other caller must do the same.
bool AutoTransfar(DeliveryContext* context, const UserControl& control, const std::string& mailboxDir,
                  int recipientIndex, std::stop_token stop)
{
    Trace("%s start AutoTransfar(%s, %s)\n", kNoTag, context->messagePath.c_str(), context->rcpPath.c_str());
    char suffix[32];
    // For /q/B1.MSG and index 7 the base is /q/B1-T007. The same message and index give the same
    // base after a restart, which lets PublishActionEntry recognise an entry it has already
    // queued.
    std::snprintf(suffix, sizeof suffix, "-T%03lu", static_cast<unsigned long>(recipientIndex));
    std::string base = usercontrol::PathWithoutSuffix(context->messagePath) + suffix;

    std::string sender = context->sender;
    // "*" keeps the original sender, a single blank gives an empty return path, an empty field
    // gives the PostMaster, and other text is used as it stands.
    if (control.forwardFrom != "*") {
        std::string returnPath = AgentSettings().PostMaster;
        if (control.forwardFrom == " ") {
            returnPath.clear();
        } else if (!control.forwardFrom.empty()) {
            returnPath = control.forwardFrom;
        }
        context->sender = returnPath;
    }
    // Refused only when both are the PostMaster, so that his own mail is not sent round again in
    // his name. His message with forwardFrom "*" is stopped here, but with another return path it
    // still goes out.
    if (usercontrol::IsPostmaster(sender) && usercontrol::IsPostmaster(context->sender)) {
        return false;
    }
    // The return path becomes a line of the recipient file, so it must pass the same test as a
    // recipient; only the empty one is let through.
    if (!context->sender.empty() && !usercontrol::IsUsableAddress(context->sender)) {
        Trace("%s forward return path \"%s\" refused\n", kNoTag, context->sender.c_str());
        return false;
    }

    std::vector<std::string> addresses;
    if (!ForwardAddresses(control, mailboxDir, &addresses)) {
        return false;
    }
    std::string recipients = RecipientLines(addresses);
    // No entry is made when every address was dropped, as it would have nobody to go to.
    if (recipients.empty()) {
        return false;
    }
    std::string rcp = "Message-ID: <" + context->messageId + ">\n" + "Return-path: " + context->sender + "\n" +
                      recipients;
    std::string source = context->messagePath;
    usercontrol::Published result = usercontrol::PublishActionEntry(
        base, rcp, [&](const std::string& msg) { return CopyQueueFile(source, msg, 1, stop) == 1; }, stop);
    // An entry queued before a restart (Before) counts as success too.
    return result != usercontrol::Published::Failed;
}

bool RunForwardMode(DeliveryContext* context, const UserControl& control, const std::string& mailboxDir,
                    int recipientIndex, std::stop_token stop)
{
    if (control.forwardTo.empty()) {
        return false;
    }
    // Saved because the context is lent to AutoTransfar with another message path and comes back
    // with another sender.
    std::string messagePath = context->messagePath;
    std::string sender = context->sender;
    std::string trimmed;
    if (control.dataDiscard) {
        trimmed = TrimmedCopyPath(messagePath, recipientIndex);
        if (!MakeTrimmedCopy(control, messagePath, trimmed)) {
            Trace("%s trimmed copy %s cannot be written: nothing forwarded\n", kNoTag, trimmed.c_str());
            // Removes what a failed write may have left; the context is still unchanged here, so
            // there is nothing to restore.
            DeleteFile(trimmed.c_str());
            return false;
        }
        // AutoTransfar takes both its source and the name of the new entry from this path.
        context->messagePath = trimmed;
    }
    bool published = AutoTransfar(context, control, mailboxDir, recipientIndex, stop);
    context->messagePath = messagePath;
    context->sender = sender;
    // Deleted only after the publish, which copies the message from it.
    if (!trimmed.empty()) {
        DeleteFile(trimmed.c_str());
    }
    return published;
}
