// The reply record files REPLIED.TXT and NOREPLY.TXT and the reply mode
// step of a local delivery, run under an flock on NOREPLY.TXT so that the
// test, the reply and the append of one sender are one step.
#include "delivery/usercontrol/usercontrol.h"

#include "delivery/usercontrol/actioncommon.h"
#include "delivery/usercontrol/fileio.h"

#include "common/dates/rfc822date.h"

#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kAddressLineLimit = 255;

std::string AddressLine(const std::string& address, int withDate)
{
    std::string line = address;
    if (withDate) {
        SYSTEMTIME now;
        char date[kRfc822DateSize];
        FormatRfc822Date(&now, date);
        line += " ";
        line += date;
    }
    return line + "\r\n";
}

bool Appendable(const std::string& address) { return address.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// One write, so lines of concurrent writers never mix.
void WriteLine(int fd, const std::string& line)
{
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
}

// Whether `sender` is a line of the open file (read from its start).
bool AddressInFd(int fd, const std::string& sender)
{
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return false;
    }
    FILE* f = ::fdopen(copy, "r");
    if (!f) {
        ::close(copy);
        return false;
    }
    usercontrol::UniqueFile in(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        return false;
    }
    std::string line;
    bool tooLong = false;
    while (usercontrol::ReadTextLine(f, &line, kAddressLineLimit, &tooLong)) {
        std::string::size_type cut = line.find_first_of("\r\n");
        if (cut != std::string::npos) {
            line.resize(cut);
        }
        if (line.size() > kAddressLineLimit) {
            line.resize(kAddressLineLimit);
        }
        // "<a@b>" and "a@b" name the same sender.
        if (EqualsNoCase(usercontrol::BareAddress(line), usercontrol::BareAddress(sender))) {
            return true;
        }
    }
    return false;
}

// The exclusive lock on the open NOREPLY.TXT, polling the stop request.
bool LockExclusive(int fd, std::stop_token stop)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (stop.stop_requested()) {
            return false;
        }
        YieldBriefly();
    }
}

} // namespace

void AppendAddressFile(const std::string& address, const std::string& mailboxDir, const std::string& name,
                       int withDate)
{
    if (!Appendable(address)) {
        usercontrol::Trace("%s address with a line break not recorded in %s\n", usercontrol::kNoTag, name.c_str());
        return;
    }
    int fd = usercontrol::OpenUserFile(mailboxDir, name, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) {
        return;
    }
    WriteLine(fd, AddressLine(address, withDate));
    ::close(fd);
}

int IsAddressInFile(const std::string& sender, const std::string& mailboxDir, const std::string& name)
{
    int fd = usercontrol::OpenUserFile(mailboxDir, name, O_RDONLY);
    if (fd < 0) {
        return 0;
    }
    bool found = AddressInFd(fd, sender);
    ::close(fd);
    return found ? 1 : 0;
}

void RunReplyMode(DeliveryContext* context, const UserControl& control, const std::string& mailboxDir,
                  int recipientIndex, std::stop_token stop)
{
    const std::string sender = context->sender;
    const std::string recipient = context->recipient;
    const std::string messagePath = context->messagePath;

    // With copyreplies the file is made now, so that there is something to
    // lock; without it only an existing file is read.
    int flags = control.copyReplies ? (O_RDWR | O_APPEND | O_CREAT) : O_RDONLY;
    int noReply = usercontrol::OpenUserFile(mailboxDir, kNoReplyFile, flags);
    if (noReply >= 0 && !LockExclusive(noReply, stop)) {
        ::close(noReply);
        return;
    }

    if (control.recordReplies) {
        AppendAddressFile(sender, mailboxDir, kRepliedFile, control.recordDate);
    }
    if (noReply < 0 || !AddressInFd(noReply, sender)) {
        std::string textPath = usercontrol::JoinPath(mailboxDir, usercontrol::UserFileName(mailboxDir, kAutoReplyText));
        AutoReply(context, control, textPath, 0, recipientIndex, stop);
        context->recipient = recipient;
        if (!control.recordForward.empty()) {
            std::string noticePath = usercontrol::JoinPath(mailboxDir, usercontrol::UserFileName(mailboxDir, kNoticeText));
            AutoReply(context, control, noticePath, 1, recipientIndex, stop);
            context->recipient = recipient;
        }
    }
    if (control.copyReplies && noReply >= 0) {
        if (Appendable(sender)) {
            WriteLine(noReply, AddressLine(sender, 0));
        }
    }
    if (noReply >= 0) {
        ::close(noReply); // releases the lock
    }
    context->sender = sender;
    context->recipient = recipient;
    context->messagePath = messagePath;
}
