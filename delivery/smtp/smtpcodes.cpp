// Conversion and classification of the codes a dialogue ends with.
#include "delivery/smtp/smtpcodes.h"

int ReplyCode(std::string_view replyText)
{
    int code = 0;
    for (std::size_t i = 0; i < replyText.size() && i < 3; ++i) {
        char c = replyText[i];
        if (c < '0' || c > '9') {
            break;
        }
        code = code * 10 + (c - '0');
    }
    return code;
}

int DialogueResultCode(std::string_view replyText, bool greetingPhase, bool afterHelo, DWORD refusedCount)
{
    if (greetingPhase) {
        return 0;
    }
    int code = ReplyCode(replyText);
    if ((afterHelo && code == 554) || (refusedCount > 0 && code < 500)) {
        return 553;
    }
    // 1 is the mark of a delivered batch; no reply may stand for it.
    return code == 1 ? 0 : code;
}

bool FailureDefers(int code, unsigned nextTry, unsigned storedTry, DWORD sendRefusalTime)
{
    if (code >= 505 && code != 554 && nextTry < sendRefusalTime) {
        return true;
    }
    if (storedTry % 2 == 1) {
        return true;
    }
    return code == -1 || code == 0 || (code >= 400 && code <= 499);
}
