// Reading queue entries: the recipient file of an entry holds
//   "Message-ID: <tag@ehlo-name>", "Return-path: sender", then one
//   "Recipient: address" line per recipient, lines ending in LF.
// From every line a reader takes the text after its first blank up to the
// next blank, CR or LF (a line without a blank gives its text up to CR or
// LF); the label words are not tested. A recipient loses one pair of angle
// brackets; its domain is the text after its "@" up to ">", a blank, CR or
// LF (empty without "@"). The first line whose value is empty, or the end
// of the file, ends the recipients; a last line cut short without its LF
// still counts as a line. Lines are read whole, whatever their length.
#pragma once
#include "delivery/spool/deliverycontext.h"

#include <string>
#include <string_view>
#include <vector>

// When `text` holds a character of `startSet`, it becomes the part after
// the first such character up to (not including) the first following
// character of `endSet`; otherwise it is only cut at its first character
// of `endSet`.
void CutToken(std::string& text, std::string_view startSet, std::string_view endSet);

// The value of one recipient file line.
std::string EntryLineValue(std::string_view line);
// A recipient value without its angle brackets.
std::string RecipientAddress(std::string_view value);
// The domain of a recipient value or address; empty without "@".
std::string RecipientDomain(std::string_view address);
// The parts of a Message-ID value ("<tag@ehlo>" or "tag@ehlo").
void SplitMessageId(std::string_view value, std::string* messageId, std::string* logTag, std::string* ehloName);

struct QueueEntry {
    std::string messageId;
    std::string logTag;
    std::string ehloName;
    std::string sender;
    std::vector<std::string> recipients; // bare addresses, in file order
};

// Parses the whole text of a recipient file.
void ParseQueueEntry(std::string_view text, QueueEntry* entry);
// Reads and parses a recipient file (symlinks refused); FALSE with the
// last error set when it cannot be read.
BOOL ReadQueueEntry(const char* rcpPath, QueueEntry* entry);

// On the open recipient file of a context: the identifier and sender
// lines into messageId, logTag, ehloName and sender (empty when missing).
void ReadEntryHeader(DeliveryContext* context);
// The next line into lastRead (empty at the end); true when one was read.
bool ReadRecipientLine(DeliveryContext* context);
// recipient and recipientDomain from lastRead; false when the recipient
// is empty (the end of the recipients).
bool TakeRecipient(DeliveryContext* context);
