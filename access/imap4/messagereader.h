// The one reader of folder messages: FETCH, SEARCH and COPY's checks see
// the exact message, the file as stored or a scrambled one decoded in
// memory. No plain copy of a scrambled message is ever written.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "access/imap4/store/store.h"
#include "platform/base/wintypes.h"

class MessageReader {
public:
    MessageReader() = default;
    ~MessageReader();
    MessageReader(const MessageReader&) = delete;
    MessageReader& operator=(const MessageReader&) = delete;

    // Opens the folder (a path, no symlink followed) once for a command.
    // FALSE with the last error.
    BOOL OpenFolder(const std::string& folder);
    // The exact message of the file `name` in the folder: a regular file,
    // opened without following a symlink; decoded when its first byte is
    // 0xFF. FALSE with the last error (ERROR_FILE_NOT_FOUND when it is
    // gone).
    BOOL Read(const std::string& name, std::string* text);
    // A prefix of the exact message that holds its whole header (all of
    // it for a scrambled file or a message that is all header): ENVELOPE
    // reads no body.
    BOOL ReadHeader(const std::string& name, std::string* text);
    // The length of the exact message without reading it all (a scrambled
    // file's hex pairs count one byte each).
    BOOL Size(const std::string& name, std::uint64_t* size);

    // The folder's descriptor, -1 before OpenFolder.
    int FolderFd() const { return dirFd_; }

private:
    // -1 with the last error; `size` the file's size.
    int OpenMessage(const std::string& name, std::uint64_t* size);
    BOOL ReadUntil(const std::string& name, bool headerOnly, std::string* text);

    int dirFd_ = -1;
};

// The exact message of a file's bytes: `raw` itself, or decoded when it
// begins with 0xFF.
std::string DecodeFolderMessage(std::string raw);

// The message `uid` of a scan: its entry and exact text. A name gone since
// the scan (another session renamed it) is looked up once more in a fresh
// scan of `folder`, which then replaces `*entries`. FALSE when the message
// is gone or cannot be read; `*entry` points into `*entries`.
// With `headerOnly` the text is a prefix that holds the header
// (MessageReader::ReadHeader).
BOOL ReadMessageByUid(MessageReader* reader, const std::string& folder, std::vector<FolderEntry>* entries,
                      std::uint32_t uid, const FolderEntry** entry, std::string* text, bool headerOnly = false);
