// The items of one FETCH response: from the file name (FLAGS, UID), its
// time (INTERNALDATE), the texts computed or cached (ENVELOPE, BODY,
// BODYSTRUCTURE, RFC822.SIZE) and the exact message (the sections).
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "access/imap4/messages.h"
#include "access/imap4/mime/mime.h"
#include "common/dates/standardtime.h"
#include "platform/files/files.h"

namespace {

// The literal's octets go out in chunks, untraced.
bool PutSection(IMAP4_SESSION* s, std::string_view message, const FetchSection& section)
{
    if (!PutReply(s, section.prefix, false)) {
        return false;
    }
    if (section.missing) {
        return true;
    }
    return SendSectionChunks(message, section,
                             [s](std::string_view chunk) { return PutReply(s, std::string(chunk), false, false); });
}

} // namespace

std::string FormatInternalDate(std::time_t t)
{
    struct tm local = LocalWallClockTime(t);
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    if (offset > 1439) {
        offset = 1439;
    }
    char out[40];
    std::snprintf(out, sizeof out, "%02d-%3s-%04u %02d:%02d:%02d %c%02ld%02ld", local.tm_mday,
                  MonthAbbreviation(local.tm_mon), FourDigitYear(local), local.tm_hour, local.tm_min, local.tm_sec,
                  sign, offset / 60, offset % 60);
    return out;
}

bool FlushFetchBatch(IMAP4_SESSION* s, std::string* batch)
{
    if (batch->empty()) {
        return true;
    }
    bool sent = PutReply(s, *batch, false);
    batch->clear();
    return sent;
}

bool FetchItems(IMAP4_SESSION* s, std::uint32_t number, const FolderEntry& entry, const std::string* text,
                const FetchTexts& texts, const std::vector<FetchItem>& items, bool flagsChanged, std::string* batch)
{
    char head[32];
    std::snprintf(head, sizeof head, "* %u FETCH (", number);
    std::string out = head;
    std::optional<MimeTree> tree;
    auto parsed = [&]() -> const MimeTree& {
        if (!tree) {
            tree = ParseMime(text ? std::string_view(*text) : std::string_view());
        }
        return *tree;
    };
    bool first = true;
    bool flagsShown = false;
    auto separate = [&]() {
        if (!first) {
            out += ' ';
        }
        first = false;
    };
    for (const FetchItem& item : items) {
        char buf[48];
        switch (item.kind) {
        case FetchAtt::Unknown:
            continue; // answered with nothing
        case FetchAtt::Uid:
            separate();
            std::snprintf(buf, sizeof buf, "UID %u", entry.uid);
            out += buf;
            break;
        case FetchAtt::Flags:
            separate();
            out += FetchFlagsText(entry.flags);
            flagsShown = true;
            break;
        case FetchAtt::InternalDate: {
            separate();
            std::string date = FormatInternalDate(UnixTimeFromFileTime(entry.lastWrite));
            MessageTrace(s, "Time:%s\n", date.c_str());
            out += "INTERNALDATE \"" + date + "\"";
            break;
        }
        case FetchAtt::Rfc822Size:
            separate();
            std::snprintf(buf, sizeof buf, "RFC822.SIZE %llu", static_cast<unsigned long long>(texts.size.value_or(0)));
            out += buf;
            break;
        case FetchAtt::Envelope:
            separate();
            out += texts.envelope.value_or(std::string());
            break;
        case FetchAtt::Body:
            separate();
            out += texts.body.value_or(std::string());
            break;
        case FetchAtt::BodyStructure:
            separate();
            out += texts.bodyStructure.value_or(std::string());
            break;
        case FetchAtt::Rfc822:
        case FetchAtt::Rfc822Header:
        case FetchAtt::Rfc822Text:
        case FetchAtt::BodySection: {
            separate();
            FetchSection section = FetchBodySection(parsed(), item);
            if (!PutReply(s, out, false) || !PutSection(s, *text, section)) {
                return false;
            }
            out.clear();
            break;
        }
        }
    }
    if (flagsChanged && !flagsShown) {
        separate();
        out += FetchFlagsText(entry.flags);
    }
    out += ")\r\n";
    if (!batch) {
        return PutReply(s, out, false);
    }
    *batch += out;
    return batch->size() < kFetchBatchBytes || FlushFetchBatch(s, batch);
}
