// Maildrop file -> folder message.
#include "access/imap4/store/exactmessage.h"

#include "common/scramble/scramble.h"

std::string UnstuffMessage(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
        std::string_view line = text.substr(pos, next - pos);
        if (!line.empty() && line.front() == '.') {
            std::string_view rest = line.substr(1);
            if (rest.empty() || rest == "\n" || rest == "\r\n" || rest == "\r") {
                break; // the end line
            }
            line = rest;
        }
        out.append(line);
        pos = next;
    }
    return out;
}

std::string FolderFormOfMaildropFile(std::string_view file)
{
    if (!IsScrambledText(file)) {
        return UnstuffMessage(file);
    }
    return EncodeScrambledText(UnstuffMessage(DecodeScrambledText(file)));
}
