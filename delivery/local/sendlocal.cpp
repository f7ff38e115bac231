// SendLocalMail (see sendlocal.h). Every outcome is explicit: a message is
// stored, or its recipient goes to the retry store, or the sender gets a
// failure report; a mailbox that cannot be written never loses the mail.
#include "delivery/local/sendlocal.h"

#include "delivery/local/lists.h"
#include "delivery/local/listseam.h"
#include "delivery/local/locallog.h"
#include "delivery/local/mailmessage.h"
#include "delivery/queue/engine.h"
#include "delivery/spool/agentstate.h"
#include "delivery/usercontrol/usercontrol.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// The sender and recipient of the context, given back when it ends.
class SavedAddresses {
public:
    // Keeps a plain pointer beside the copies, so the context must outlive this object.
    explicit SavedAddresses(DeliveryContext* context)
        : context_(context), sender_(context->sender), recipient_(context->recipient)
    {
    }
    ~SavedAddresses() { Restore(); }
    // May run more than once: each call writes the same saved values. Changes made to the two
    // fields after an explicit call are undone again by the destructor.
    void Restore()
    {
        context_->sender = sender_;
        context_->recipient = recipient_;
    }

private:
    DeliveryContext* context_;
    std::string sender_;
    std::string recipient_;
};

// Puts the current recipient into the list at refusedPath before calling SetRetry. Callers must
// therefore have the original recipient back in the context by then.
LocalResult Defer(DeliveryContext* context, int recipientIndex, DeliveryOps& ops, std::stop_token stop)
{
    AppendListLine(context->refusedPath, context->recipient);
    LocalResult result;
    result.outcome = LocalOutcome::Deferred;
    result.taken = ops.SetRetry(context, 0, recipientIndex, stop);
    return result;
}

// ReturnMail gets no text as an argument; the callers here put the reason into replyText first.
LocalResult Fail(const std::string& nameServers, DeliveryContext* context, int recipientIndex, DeliveryOps& ops,
                 std::stop_token stop)
{
    LocalResult result;
    result.outcome = LocalOutcome::Failed;
    result.taken = ops.ReturnMail(nameServers, context, recipientIndex, stop);
    return result;
}

// Hands the message to a list and turns the hand-off's result into a LocalResult. A hand-off that
// neither failed nor was deferred leaves the default, Delivered and taken.
LocalResult ToList(const std::string& nameServers, DeliveryContext* context, const std::string& listKey,
                   int recipientIndex, DeliveryOps& ops, const LocalConfig& config, std::stop_token stop)
{
    ConsoleTrace("This account mailing list\n");
    SavedAddresses saved(context);
    ListHandOff handOff = RestorMLRCPFile(context, listKey, recipientIndex, stop);
    // Needed before the branches below: Fail and Defer work on the context's recipient, which must
    // be the list address again and not whatever the hand-off left there.
    saved.Restore();
    LocalResult result;
    if (handOff == ListHandOff::Failed) {
        context->replyText =
            "It wasn't possible to deliver to the list user(It wasn't possible to have taken out a list).\n";
        result = Fail(nameServers, context, recipientIndex, ops, stop);
    } else if (handOff == ListHandOff::Deferred) {
        result = Defer(context, recipientIndex, ops, stop);
    }
    QueuePassArgs args;
    args.mode = kPassModeAll;
    args.nameServers = nameServers;
    args.queueDir = config.queueDir;
    // The list pass runs after a failed or deferred hand-off too, and its course does not change
    // the result.
    ops.SMTPDLVLists(args, stop);
    return result;
}

// Stores the message file `source` in the mailbox; the errno of a failure
// in *error.
StoreResult Store(const MailboxLocation& mailbox, bool create, const std::string& source,
                  const std::string& fileName, int* error)
{
    int dirFd = OpenMailboxDirectory(mailbox, create, error);
    if (dirFd < 0) {
        return StoreResult::Failed;
    }
    StoreResult stored = StoreMailMessage(dirFd, fileName, source, error);
    ::close(dirFd);
    // AlreadyThere is no failure, so it is traced like a fresh copy.
    if (stored != StoreResult::Failed) {
        ConsoleTrace("CopyFile(%s, %s)\n", source.c_str(), (mailbox.directory + fileName).c_str());
    }
    return stored;
}

// The control-file actions, then the user's own copy unless a published
// forward lets `discard` drop it. The context is as before on return.
StoreResult RunActions(DeliveryContext* context, UserControl* control, const MailboxLocation& mailbox,
                       const std::string& fileName, int recipientIndex, std::stop_token stop, int* error,
                       bool* kept)
{
    // The actions may change the context's addresses; the destructor puts them back on return.
    SavedAddresses saved(context);
    // The recipient stream is parked here while the actions run and moved back at the end. A new
    // early return in between would lose it for the caller.
    RecipientStream stream = std::move(context->rcpFile);
    const std::string queueMessage = context->messagePath;
    const std::string& dir = mailbox.directory;

    bool privateCopy = false;
    // The add-in comes first, so forward, reply and the stored copy all use the message path it
    // leaves in the context.
    if (control->addIn) {
        privateCopy = RunAddInOnCopy(control, dir, context, recipientIndex, stop);
    }
    bool forwarded = false;
    if (control->mode == kControlForward) {
        forwarded = RunForwardMode(context, *control, dir, recipientIndex, stop);
    } else if (control->mode == kControlReply) {
        RunReplyMode(context, *control, dir, recipientIndex, stop);
    }
    *kept = control->keepCopy != 0 || !forwarded;
    // Dropping the user's copy needs a forward that was really made. With keepCopy 0, a successful
    // forward stores nothing, while a failed forward or reply mode still stores the message.
    if (control->keepCopy == 0 && !forwarded) {
        LocalLog("[%s] SendLocalMail:discard ignored for %s: no forward was made\n", context->logTag.c_str(),
                 context->recipient.c_str());
    }
    // Stays Stored when the copy is dropped on purpose, so the caller sees a delivery and not an
    // error.
    StoreResult stored = StoreResult::Stored;
    if (*kept) {
        // The directory is not created on this path, whatever autoCreateInboxDir says.
        stored = Store(mailbox, false, context->messagePath, fileName, error);
    }
    // Only after the store, which may read from the private copy.
    if (privateCopy) {
        RemoveAddInCopy(context, queueMessage);
    }
    context->messagePath = queueMessage;
    context->rcpFile = std::move(stream);
    return stored;
}

} // namespace

// ELOOP and EACCES include what OpenMailboxDirectory reports for a symlink or a ".." level on the
// way. Other errors are deferred: ENOSPC, for example, or ENOENT when the directory is missing and
// may not be created.
bool IsPermanentStoreError(int error)
{
    return error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG || error == EACCES || error == EPERM;
}

std::string StoreFailureText(const std::string& address, int error)
{
    return " Your message could not be stored in the mailbox of local user.\n> (Originally addressed to " + address +
           ")\n> " + std::strerror(error) + "\n";
}

LocalResult SendLocalMail(const std::string& nameServers, DeliveryContext* context,
                          const std::string& entryFileName, int recipientIndex, DeliveryOps& ops,
                          const LocalConfig& config, std::stop_token stop)
{
    // This line has always carried the blank tag.
    SenderLogf("%s:SendLocalMail:domain=%s\n", "[           ]", context->recipient.c_str());
    // Without an "@", find gives npos and the whole recipient is the local part.
    const std::string localPart = context->recipient.substr(0, context->recipient.find('@'));
    const std::string fileName = MailboxFileName(entryFileName);

    // IsListRecipient gets a copy it may rewrite into the list's key, so context->recipient keeps
    // the address as received. The test precedes the mailbox lookup, so a list wins over an
    // account of the same name.
    std::string listKey = context->recipient;
    if (IsListRecipient(config.listsKey, &listKey)) {
        return ToList(nameServers, context, listKey, recipientIndex, ops, config, stop);
    }

    ConsoleTrace("This account local user\n");
    MailboxLocation mailbox;
    if (!LocateMailbox(localPart, &mailbox)) {
        LocalLog("[%s] SendLocalMail:no mailbox directory for %s (no account or no home directory); deferred\n",
                 context->logTag.c_str(), context->recipient.c_str());
        context->replyText = " Your message could not be stored in the mailbox of local user.\n> (Originally "
                             "addressed to " + context->recipient + ")\n> No mailbox directory\n";
        // A missing account or home directory is retried, not answered with a failure report.
        return Defer(context, recipientIndex, ops, stop);
    }

    // The control file is read from the mailbox directory itself, so the mailbox has to be located
    // first.
    UserControl control = ReadUserControlIn(mailbox.directory);
    int error = 0;
    StoreResult stored;
    if (control.Active()) {
        bool kept = true;
        stored = RunActions(context, &control, mailbox, fileName, recipientIndex, stop, &error, &kept);
    } else {
        stored = Store(mailbox, config.autoCreateInboxDir != 0, context->messagePath, fileName, &error);
    }
    // AlreadyThere ends here as well, as Delivered: an entry tried again after its message was
    // stored gives no second copy.
    if (stored != StoreResult::Failed) {
        return LocalResult{};
    }

    // RunActions has restored the recipient by now, so the text names the original address and not
    // a forward target.
    context->replyText = StoreFailureText(context->recipient, error);
    if (IsPermanentStoreError(error)) {
        LocalLog("[%s] SendLocalMail:%s%s: %s; failure report\n", context->logTag.c_str(),
                 mailbox.directory.c_str(), fileName.c_str(), std::strerror(error));
        return Fail(nameServers, context, recipientIndex, ops, stop);
    }
    LocalLog("[%s] SendLocalMail:%s%s: %s; deferred\n", context->logTag.c_str(), mailbox.directory.c_str(),
             fileName.c_str(), std::strerror(error));
    return Defer(context, recipientIndex, ops, stop);
}
