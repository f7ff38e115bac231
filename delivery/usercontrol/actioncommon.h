// Pieces shared by the control-file actions: their log lines, address
// checks, the PostMaster test and the publishing of an action's queue
// entry. Internal to the usercontrol library.
#pragma once
#include "platform/base/asciicase.h"

#include <stop_token>
#include <string>
#include <string_view>

namespace usercontrol {

// The tag field of trace lines written before an entry's tag is known.
constexpr const char* kNoTag = "[           ]";

// A trace line (printf format) on the console in debug mode and in the
// sender log while it is enabled.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A warning of the agent's own: the trace sinks and the Application event log.
void Warn(const std::string& text);

// False for an address holding CR, LF, another control character or a
// blank, and for an empty one: such a text would break or add a line of a
// recipient file.
bool IsUsableAddress(std::string_view address);

// The address without one pair of angle brackets.
std::string BareAddress(std::string_view address);

// True when `address` is the configured PostMaster (any case, angle
// brackets ignored).
bool IsPostmaster(std::string_view address);

// The path without its last four characters ("." and the suffix).
std::string PathWithoutSuffix(const std::string& messagePath);

// How a publish ended.
enum class Published { Now, Before, Failed };

// Puts the action entry `base` in place: when base.RCP (or its claim
// base.$CP) exists it was queued before a restart (Before). Otherwise the message is made by
// `writeMessage(path)` under base.MSG unless a complete one is there
// already, the recipients are written as base.$WR and renamed to base.RCP
// without replacing, retried (with the console line) on passing failures
// until `stop`. On failure nothing of the entry stays.
template <class WriteMessage>
Published PublishActionEntry(const std::string& base, const std::string& recipients, WriteMessage writeMessage,
                             std::stop_token stop);

// Non-template core of PublishActionEntry once the .MSG is in place.
Published PublishRecipientsOf(const std::string& base, const std::string& recipients, std::stop_token stop);
bool EntryWaiting(const std::string& base);
void DropMessageOf(const std::string& base);

template <class WriteMessage>
Published PublishActionEntry(const std::string& base, const std::string& recipients, WriteMessage writeMessage,
                             std::stop_token stop)
{
    if (EntryWaiting(base)) {
        return Published::Before;
    }
    if (!writeMessage(base + ".MSG")) {
        return Published::Failed;
    }
    return PublishRecipientsOf(base, recipients, stop);
}

} // namespace usercontrol
