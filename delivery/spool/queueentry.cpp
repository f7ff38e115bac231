// The recipient-file reader of the delivery agent: CutToken and the line
// rules, over a whole text or over a context's open recipient file.
#include "delivery/spool/queueentry.h"

#include "platform/files/files.h"

void CutToken(std::string& text, std::string_view startSet, std::string_view endSet)
{
    std::size_t start = text.find_first_of(startSet.data(), 0, startSet.size());
    std::size_t from = start == std::string::npos ? 0 : start + 1;
    std::size_t end = text.find_first_of(endSet.data(), from, endSet.size());
    if (end == std::string::npos) {
        end = text.size();
    }
    text = text.substr(from, end - from);
}

std::string EntryLineValue(std::string_view line)
{
    std::string value(line);
    CutToken(value, " ", " \r\n");
    return value;
}

std::string RecipientAddress(std::string_view value)
{
    std::string address(value);
    CutToken(address, "<", ">");
    return address;
}

std::string RecipientDomain(std::string_view address)
{
    std::size_t at = address.find('@');
    if (at == std::string_view::npos) {
        return {};
    }
    std::string domain(address.substr(at + 1));
    CutToken(domain, "", "> \r\n");
    return domain;
}

void SplitMessageId(std::string_view value, std::string* messageId, std::string* logTag, std::string* ehloName)
{
    std::string id(value);
    CutToken(id, "<", ">");
    std::size_t at = id.find('@');
    *logTag = id.substr(0, at);
    *ehloName = at == std::string::npos ? std::string() : id.substr(at + 1);
    *messageId = std::move(id);
}

void ParseQueueEntry(std::string_view text, QueueEntry* entry)
{
    *entry = QueueEntry{};
    std::size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        std::string value = EntryLineValue(text.substr(pos, next - pos));
        pos = next;
        ++lineNo;
        if (lineNo == 1) {
            SplitMessageId(value, &entry->messageId, &entry->logTag, &entry->ehloName);
        } else if (lineNo == 2) {
            entry->sender = value;
        } else {
            std::string address = RecipientAddress(value);
            if (address.empty()) {
                break;
            }
            entry->recipients.push_back(std::move(address));
        }
    }
}

BOOL ReadQueueEntry(const char* rcpPath, QueueEntry* entry)
{
    std::string text;
    if (!ReadWholeFile(rcpPath, &text)) {
        return FALSE;
    }
    ParseQueueEntry(text, entry);
    return TRUE;
}

void ReadEntryHeader(DeliveryContext* context)
{
    std::string line;
    context->rcpFile.ReadLine(&line);
    SplitMessageId(EntryLineValue(line), &context->messageId, &context->logTag, &context->ehloName);
    context->rcpFile.ReadLine(&line);
    context->sender = EntryLineValue(line);
}

bool ReadRecipientLine(DeliveryContext* context)
{
    std::string line;
    if (!context->rcpFile.ReadLine(&line)) {
        context->lastRead.reset();
        return false;
    }
    context->lastRead = std::move(line);
    return true;
}

bool TakeRecipient(DeliveryContext* context)
{
    if (!context->lastRead) {
        context->recipient.clear();
        context->recipientDomain.clear();
        return false;
    }
    std::string value = EntryLineValue(*context->lastRead);
    context->recipient = RecipientAddress(value);
    context->recipientDomain = RecipientDomain(value);
    return !context->recipient.empty();
}
