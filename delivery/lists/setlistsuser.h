// SetListsUser: the members of a list, read in one enumeration of its
// Members key, mapped by the aliases and spread over distribution chunks,
// equally (MaxDivide not 0) or by domain. Each member is filed once, by
// the address in angle brackets of a "Name <addr>" key; the chunks are
// built in memory, so each recipient file is written once.
#pragma once
#include "delivery/spool/deliverycontext.h"
#include "platform/base/wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The most chunks one distribution makes (five hex digits of the name).
constexpr unsigned kMaxListChunks = 0xFFFFF;

// Chunk n (from 1) is recipients[n - 1], in the order of the chunk names.
struct ListChunks {
    std::vector<std::vector<std::string>> recipients;
};

// Fills `chunks` from the member keys of `membersKey`; the filed address
// becomes the context's recipient in turn (the caller restores it).
// Returns the number of chunks, 0 when there are no members. `status`
// gets the registry's code: ERROR_FILE_NOT_FOUND for a list without a
// Members key, another code when the members could not all be read (the
// result is then 0 too).
int SetListsUser(const std::string& membersKey, DeliveryContext* context, unsigned maxDivide, unsigned domainDivide,
                 ListChunks* chunks, LONG* status);

// The address a member key files: the text in its angle brackets, or the
// whole name without them.
std::string MemberKeyAddress(const std::string& memberKey);

// The domain text of a domain-division chunk name: "@" and the address's
// domain, "@localhost" without one, "@baddomain" for a domain that may not
// be part of a file name (IsValidDomainName, control characters, over 200
// characters).
std::string ChunkDomainText(const std::string& address);

// The index rule of domain division, over the last-write times of the
// chunk files of one domain that exist (index 0 first; indexes are made in
// turn): the first index not made yet, else going up from 1 the first
// whose time is earlier than that of the index before it, else the last
// index when its time is earlier than that of index 0, else 0. With
// `domainDivide` 0 or 1 it is always 0.
unsigned ChooseDomainIndex(const std::vector<std::uint64_t>& lastWrites, unsigned domainDivide);
