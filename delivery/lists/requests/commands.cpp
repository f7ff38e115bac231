// Command table, word cutting and help text of list requests (see commands.h).
#include "delivery/lists/requests/commands.h"

#include "platform/base/asciicase.h"

namespace {

struct CommandName {
    const char* word;
    RequestCommand command;
};

constexpr CommandName kCommands[] = {
    {"HELP", RequestCommand::Help},       {"JOIN", RequestCommand::Join},
    {"SUBSCRIBE", RequestCommand::Join},  {"LEAVE", RequestCommand::Leave},
    {"UNSUBSCRIBE", RequestCommand::Leave}, {"LIST", RequestCommand::List},
    {"STOP", RequestCommand::Stop},       {"CONFIRM", RequestCommand::Confirm},
};

} // namespace

RequestCommand LookUpCommand(std::string_view word)
{
    for (const CommandName& c : kCommands) {
        if (EqualsNoCase(word, c.word)) {
            return c.command;
        }
    }
    return RequestCommand::Unknown;
}

int SplitRequestWords(std::string_view line, RequestWords* words)
{
    *words = RequestWords{};
    std::size_t blank = line.find(' ');
    words->command = std::string(line.substr(0, blank));
    if (blank == std::string_view::npos) {
        return 0;
    }
    std::string_view rest = line.substr(blank + 1);
    std::size_t next = rest.find(' ');
    words->list = std::string(rest.substr(0, next));
    if (next == std::string_view::npos) {
        return 0;
    }
    std::size_t start = rest.find_first_not_of(' ', next);
    words->address = start == std::string_view::npos ? std::string() : std::string(rest.substr(start));
    return 1;
}

bool ConfirmationToken(std::string_view line, std::string* token)
{
    std::size_t start = line.find_first_not_of("> ");
    if (start == std::string_view::npos) {
        return false;
    }
    line.remove_prefix(start);
    std::size_t blank = line.find(' ');
    if (LookUpCommand(line.substr(0, blank)) != RequestCommand::Confirm) {
        return false;
    }
    std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank);
    std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        token->clear();
        return true;
    }
    std::size_t end = rest.find_last_not_of(' ');
    *token = std::string(rest.substr(begin, end - begin + 1));
    return true;
}

std::string HelpText(const std::string& moderator, const std::string& domain)
{
    std::string text = "\n"
                       "This mailing list processor understands the following commands:\n\n"
                       "HELP\nProduces this message\n\n"
                       "JOIN [listname [address]]\nSubscribe to mailing list\n\n"
                       "LEAVE [listname [address]]\nUnsubscribe from mailing list\n\n"
                       "STOP\nStop processing commands (eg to avoid processing your signature)\n\n"
                       "SUBSCRIBE [listname [address]]\nSubscribe to mailing list\n\n"
                       "UNSUBSCRIBE [listname [address]]\nUnsubscribe from mailing list\n\n"
                       "LIST\nRequires a member list(moderator only).\n\n"
                       "Commands should be placed in the body of the mail message.\n\n"
                       "If you have problems with this mailing list processor, you\n";
    if (!moderator.empty()) {
        text += "may obtain help from a human by mailing " + moderator + "\n";
    } else {
        text += "may obtain help from a human by mailing postmaster@" + domain + "\n";
    }
    return text;
}
