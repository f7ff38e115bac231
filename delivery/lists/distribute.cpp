// The list distribution (see distribute.h): request detection, the list
// values, then under the list directory's guard the check for a
// distribution made before, the members' chunks, the list message and the
// staged chunk set moved into the list directory.
#include "delivery/lists/distribute.h"

#include "delivery/lists/listdir.h"
#include "delivery/lists/listmessage.h"
#include "delivery/lists/listname.h"
#include "delivery/lists/requests/request.h"
#include "delivery/lists/setlistsuser.h"
#include "delivery/lists/staging.h"

#include "delivery/local/lists.h"
#include "delivery/local/locallog.h"
#include "delivery/local/regkeys.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/dirfiles.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/settings.h"
#include "delivery/spool/spooltree.h"
#include "delivery/usercontrol/usercontrol.h"

#include "common/regvalue/regvalue.h"
#include "platform/base/asciicase.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Turns one queued message to a list into chunk entries in the list's directory, in steps that a
// later run can take up again. DistributeToList passes request addresses to ProcessListRequest and
// the rest to Distribution::Run, which resolves the list, fills the fields the later steps read
// and takes the directory guard. Distribute then builds the list message and the chunks in a
// staging directory, and Finish moves them out. A ready staging set is finished first; failing
// that, chunk names already present mean the work was done; only then is a set built anew.
constexpr DWORD kListValueSize = 256;

// The list values the distribution reads, with the agent's defaults.
struct ListValues {
    // ReadListValues overwrites these initial numbers: a list without its own MaxDivide or
    // DomainDivide gets the agent's setting, not the 0 and 2 given here.
    DWORD maxDivide = 0;
    DWORD domainDivide = 2;
    DWORD extendHeader = 1;
    DWORD bounceAction = 0;
    std::string bouncesTo;
    std::string autoModule;
};

ListValues ReadListValues(const std::string& key)
{
    ListValues v;
    v.maxDivide = ReadNumber(key, "MaxDivide", AgentSettings().MaxDivide);
    v.domainDivide = ReadNumber(key, "DomainDivide", AgentSettings().DomainDivide);
    v.extendHeader = ReadNumber(key, "ExtendHeader", 1);
    v.bounceAction = ReadNumber(key, "BounceAction", 0);
    v.bouncesTo = RegReadText(key.c_str(), "BouncesTo", "", kListValueSize);
    v.autoModule = RegReadText(key.c_str(), "AutoModule", "", kListValueSize);
    // A line end would end the Return-path line early.
    v.bouncesTo = v.bouncesTo.substr(0, v.bouncesTo.find_first_of("\r\n"));
    return v;
}

// The slash stays with the directory. A path without one gives an empty directory, as npos + 1
// wraps to 0, and FileNameOf then returns the whole path.
std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The pattern of the chunk names of the message and recipient.
std::string OwnChunkPattern(const std::string& base, int recipientIndex)
{
    const std::string first = ListChunkName(base, recipientIndex, 1);
    // Only the first five characters of the suffix are kept; the star covers the rest, where the
    // chunk number varies.
    return first.substr(0, base.size() + 5) + "*";
}

// The distribution of one message to one list, with what it needs.
class Distribution {
public:
    Distribution(DeliveryContext* context, int recipientIndex, std::stop_token stop)
        : context_(context), index_(recipientIndex), stop_(stop)
    {
        char tag[64];
        // Log tag "A1" and recipient 7 give "A1-007". A longer tag is cut at 63 characters, which
        // affects only the log.
        std::snprintf(tag, sizeof tag, "%s-%03d", context->logTag.c_str(), recipientIndex);
        tag_ = tag;
    }

    const std::string& tag() const { return tag_; }

    ListHandOff Run(const std::string& listAddress)
    {
        std::string name;
        LONG rc = StoredListName(listAddress, &name);
        if (rc == ERROR_FILE_NOT_FOUND) {
            LocalLog("[%s] RestorMLRCPFile:the list %s is gone\n", tag_.c_str(), listAddress.c_str());
            return ListHandOff::Failed;
        }
        // An unreadable registry says nothing about whether the list exists, so this case is
        // deferred and not failed.
        if (rc != ERROR_SUCCESS) {
            LocalLog("[%s] RestorMLRCPFile:the lists cannot be read (%ld); deferred\n", tag_.c_str(),
                     static_cast<long>(rc));
            return ListHandOff::Deferred;
        }
        // Checked before the name becomes part of a path that the guard creates: the name ".."
        // would otherwise lead from the lists directory back up into the spool itself.
        if (!IsSafeListDirectoryName(name)) {
            LocalLog("[%s] RestorMLRCPFile:refused: the list name %s cannot name a list directory\n", tag_.c_str(),
                     name.c_str());
            return ListHandOff::Failed;
        }
        name_ = name;
        // Kept apart because the context's recipient may change during the distribution, while
        // HeaderValues needs the address as it was posted.
        postedTo_ = context_->recipient;
        key_ = std::string(kListsKey) + "\\" + name;
        values_ = ReadListValues(key_);
        // The sender ends up in the Return-path line of each chunk: 0 leaves that line empty, 2
        // puts BouncesTo there, and any other value keeps the message's own sender.
        if (values_.bounceAction == 0) {
            context_->sender.clear();
        } else if (values_.bounceAction == 2) {
            context_->sender = values_.bouncesTo;
        }
        listDir_ = ListDirectoryPath(name);
        base_ = EntryBaseName(FileNameOf(context_->messagePath));
        queueDir_ = DirectoryOf(context_->messagePath);
        staging_ = StagingDirectory(listDir_, base_);

        // Held until Run returns, so the look for earlier chunks, the staging and the final move
        // form one step that no other holder of this directory's guard can interrupt.
        ListDirectoryGuard guard(listDir_, stop_);
        if (!guard.held()) {
            LocalLog("[%s] RestorMLRCPFile:%s cannot be locked (%lu); deferred\n", tag_.c_str(), listDir_.c_str(),
                     static_cast<unsigned long>(guard.error()));
            return ListHandOff::Deferred;
        }
        return Distribute();
    }

private:
    ListHandOff Distribute()
    {
        // A ready set needs nothing but the move. This test must come before the one for chunk
        // names: a move that broke off may have put some chunks in place already, and the test
        // below would take that part for the whole.
        if (StagingExists(staging_) && StagingReady(staging_)) {
            return Finish();
        }
        const std::string pattern = OwnChunkPattern(base_, index_);
        // Chunks of this message and recipient in either directory show an earlier distribution;
        // building them again would send the members a second copy. Any staging directory still
        // there is not a ready one, so it can go.
        if (!MatchingFiles(listDir_, pattern.c_str()).empty() || !MatchingFiles(queueDir_, pattern.c_str()).empty()) {
            if (StagingExists(staging_)) {
                DropStaging(staging_);
            }
            SenderLogf("%s:RestorMLRCPFile:already distributed (%s)\n", tag_.c_str(), pattern.c_str());
            return ListHandOff::Distributed;
        }
        // A set that never became ready may be half written, so it is dropped and built from the
        // start.
        if (StagingExists(staging_)) {
            DropStaging(staging_);
        }

        ListChunks chunks;
        LONG status = ERROR_SUCCESS;
        const std::string membersKey = key_ + "\\Members";
        int count = SetListsUser(membersKey, context_, values_.maxDivide, values_.domainDivide, &chunks, &status);
        if (count == 0) {
            // An empty list and a missing Members key both count as a list without members; any
            // other code means that the members could not be read, and the message waits.
            if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
                LocalLog("[%s] RestorMLRCPFile:the list %s has no members\n", tag_.c_str(), name_.c_str());
                return ListHandOff::Failed;
            }
            LocalLog("[%s] RestorMLRCPFile:the members of %s cannot be read (%ld); deferred\n", tag_.c_str(),
                     name_.c_str(), static_cast<long>(status));
            return ListHandOff::Deferred;
        }
        // From here until the chunks are staged, a failure drops the staging directory, so that no
        // partial set is left for the next run.
        if (!CreateDirectoryWithMode(staging_.c_str(), kSpoolDirMode) || !WriteListMessageFile()) {
            DropStaging(staging_);
            return ListHandOff::Deferred;
        }
        if (!values_.autoModule.empty() && !RunAutoModule()) {
            DropStaging(staging_);
            return ListHandOff::Deferred;
        }
        std::vector<StagedChunk> staged;
        staged.reserve(chunks.recipients.size());
        for (std::size_t i = 0; i < chunks.recipients.size(); ++i) {
            // Chunk numbers start at 1, so recipients[0] goes into chunk 1.
            staged.push_back({ListChunkName(base_, index_, static_cast<unsigned>(i + 1)),
                              RecipientFileText(chunks.recipients[i])});
        }
        if (DWORD rc = StageChunks(staging_, StagedListMessage(staging_, base_), staged, stop_)) {
            LocalLog("[%s] RestorMLRCPFile:the chunks of %s cannot be written (%lu); deferred\n", tag_.c_str(),
                     name_.c_str(), static_cast<unsigned long>(rc));
            DropStaging(staging_);
            return ListHandOff::Deferred;
        }
        return Finish();
    }

    // Serves a set just built and one left by an earlier run alike, so it relies on nothing but
    // the fields set in Run.
    ListHandOff Finish()
    {
        if (DWORD rc = MoveStagedChunks(listDir_, staging_, base_, tag_, stop_)) {
            // The ready set stays: the next run of this message finishes it.
            LocalLog("[%s] RestorMLRCPFile:the chunks of %s are not all in %s (%lu); deferred\n", tag_.c_str(),
                     name_.c_str(), listDir_.c_str(), static_cast<unsigned long>(rc));
            return ListHandOff::Deferred;
        }
        return ListHandOff::Distributed;
    }

    // The sender is read after Run has replaced it, so with BounceAction 0 nothing follows
    // "Return-path: ". These lines end in a bare LF, unlike the CRLF of the list headers.
    std::string RecipientFileText(const std::vector<std::string>& recipients) const
    {
        std::string text = "Message-ID: <" + context_->messageId + ">\nReturn-path: " + context_->sender + "\n";
        for (const std::string& r : recipients) {
            text += "Recipient: " + r + "\n";
        }
        return text;
    }

    ListHeaderValues HeaderValues() const
    {
        ListHeaderValues h;
        h.listName = BareListName(name_);
        // The address the message was sent to names the domain; without
        // one, the list's own or the agent's.
        const std::string& to = postedTo_;
        std::size_t at = to.find('@');
        std::size_t keyAt = name_.find('@');
        h.domain = at != std::string::npos      ? to.substr(at + 1)
                   : keyAt != std::string::npos ? name_.substr(keyAt + 1)
                                                : context_->ehloName;
        h.messageId = context_->messageId;
        h.extend = values_.extendHeader != 0;
        return h;
    }

    // The list message, durable, in the staging directory.
    bool WriteListMessageFile()
    {
        const ListHeaderValues headers = HeaderValues();
        const std::string& source = context_->messagePath;
        int in = OpenFileNoFollow(source.c_str(), O_RDONLY);
        if (in < 0) {
            SenderLogf("%s:RestorMLRCPFile: Read Open Failed.(%d)(%s)\n", tag_.c_str(),
                       static_cast<int>(GetLastError()), source.c_str());
            return false;
        }
        SenderLogf("%s:RestorMLRCPFile: Read Open Success(%s)\n", tag_.c_str(), source.c_str());
        const std::string target = StagedListMessage(staging_, base_);
        PendingFile out;
        if (!out.Open(target.c_str(), kMailboxFileMode)) {
            SenderLogf("%s:RestorMLRCPFile: Write Open Failed. (%d)(%s)\n", tag_.c_str(),
                       static_cast<int>(GetLastError()), target.c_str());
            ::close(in);
            return false;
        }
        SenderLogf("%s:RestorMLRCPFile: Write Open Success(%s)\n", tag_.c_str(), target.c_str());
        // The commit runs only after a complete copy; a read or write error skips it, and the
        // source is closed either way.
        bool ok = WriteListMessage(in, out.Fd(), headers) && out.Commit(false);
        ::close(in);
        if (!ok) {
            LocalLog("[%s] RestorMLRCPFile:%s cannot be written; deferred\n", tag_.c_str(), target.c_str());
        }
        return ok;
    }

    // The list's module on the list message, which it may change in place;
    // what it leaves is made durable before any chunk is copied.
    bool RunAutoModule()
    {
        const std::string message = StagedListMessage(staging_, base_);
        UserControl control;
        InitUserControl(&control);
        control.module = values_.autoModule;
        // The outcome is judged by the message file: if it cannot be opened afterwards, the
        // distribution is deferred.
        CallAddInModule(&control, listDir_, message, stop_);
        int fd = OpenFileNoFollow(message.c_str(), O_RDONLY);
        if (fd < 0) {
            LocalLog("[%s] RestorMLRCPFile:the module %s left no list message; deferred\n", tag_.c_str(),
                     values_.autoModule.c_str());
            return false;
        }
        // fsync flushes the file's data whichever descriptor wrote it, so a read-only one is
        // enough for the module's changes.
        bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }

    // Borrowed from the caller and changed in place: Run replaces its sender.
    DeliveryContext* context_;
    int index_;
    std::stop_token stop_;
    std::string tag_;
    std::string name_;
    std::string postedTo_; // the address the message was sent to
    std::string key_;
    ListValues values_;
    std::string listDir_;
    std::string base_;
    std::string queueDir_;
    std::string staging_;
};

} // namespace

std::string ListChunkName(const std::string& base, int recipientIndex, unsigned number)
{
    // Recipient 1 has slot 0 and recipient 2 slot 1, so chunk 3 of recipient 2 is numbered
    // 0x00100003. An index of 0 or less is treated as recipient 1, and the mask keeps the slot
    // within the top twelve bits.
    const unsigned slot = static_cast<unsigned>(recipientIndex > 0 ? recipientIndex - 1 : 0) & 0xFFFu;
    return base + ChunkSuffix((slot << 20) | (number & kMaxListChunks));
}

ListHandOff DistributeToList(DeliveryContext* context, const std::string& listKeyName, int recipientIndex,
                             std::stop_token stop)
{
    // Made before the request test because both log lines use its tag, even when Run is not
    // called.
    Distribution distribution(context, recipientIndex, stop);
    SenderLogf("%s:Start RestorMLRCPFile:%s\n", distribution.tag().c_str(), listKeyName.c_str());
    const std::string address = ListKeyOfAddress(context->recipient);
    const std::size_t localLength = listKeyName.find('@') == std::string::npos ? listKeyName.size()
                                                                               : listKeyName.find('@');
    ListHandOff result;
    if (address.size() >= localLength + 8 && EqualsNoCase(std::string_view(address).substr(localLength, 8), "-request")) {
        result = ProcessListRequest(context, listKeyName, recipientIndex, stop);
    } else {
        result = distribution.Run(address);
    }
    // Only Distributed logs 1; Failed and Deferred both log 0.
    SenderLogf("%s:End RestorMLRCPFile:nsts=%d\n", distribution.tag().c_str(),
               result == ListHandOff::Distributed ? 1 : 0);
    return result;
}
