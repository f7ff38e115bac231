// The control file NQT.CTL as the editors write it: only the keys their
// dialogs show, in a fixed order, so the delivery agent's reader finds the
// same settings again.
#include <string>

#include "common/userfiles/userfilepaths.h"
#include "common/userfiles/userfiles.h"

namespace {

void Line(std::string* text, const char* key, const std::string& value)
{
    *text += key;
    *text += value;
    *text += '\n';
}

// The return path of forwards as the reader takes it: "" the postmaster,
// "*" the message's sender, one blank an empty return path.
std::string ForwardFromValue(const ControlFileSettings& s)
{
    switch (s.forwardFromChoice) {
    case 1: return "*";
    case 2: return " ";
    case 3: return s.forwardFrom;
    default: return "";
    }
}

} // namespace

std::string ControlFileText(const ControlFileSettings& s)
{
    std::string text;
    if (s.mode == 2) {
        text += "[autoreply]\n";
        if (!s.replyFrom.empty()) {
            Line(&text, "ReplyFrom=", s.replyFrom);
        }
        if (!s.replyTo.empty()) {
            Line(&text, "ReplyTo=", s.replyTo);
        }
        if (!s.replySubject.empty()) {
            Line(&text, "Subject=", s.replySubject);
        }
        if (s.echoMessage) {
            text += "EchoMessage=yes\n";
            if (s.deleteHeader) {
                text += "DeleteHeader=yes\n";
            }
        }
        if (s.recordReplies) {
            text += "RecordReplies=yes\n";
        }
        if (s.copyReplies) {
            text += "CopyReplies=yes\n";
        }
    } else {
        text += "[autoforward]\n";
        Line(&text, "ForwardTo=", s.forwardTo);
        Line(&text, "ForwardFrom=", ForwardFromValue(s));
        if (s.dataDiscard) {
            text += "DataDiscard=yes\n";
            if (s.sizeLimit) {
                Line(&text, "DataSize=", std::to_string(s.dataSize));
            }
        }
    }
    text += "\n[Delivery]\nDiscard=";
    text += s.keepCopy ? "no" : "yes";
    text += '\n';
    if (!s.module.empty()) {
        text += "\n[AutoProcess]\nModule=" + s.module + "\n";
    }
    return text;
}

BOOL WriteControlFile(const std::string& dir, const ControlFileSettings& settings)
{
    return WriteUserFile(dir, kControlFile, ControlFileText(settings));
}

BOOL DeleteControlFile(const std::string& dir) { return RemoveUserFile(dir, kControlFile); }
