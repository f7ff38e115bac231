// JOIN, LEAVE, LIST and CONFIRM of a list request. A JOIN or LEAVE that
// would change a list is only stored as pending and mailed for approval:
// the envelope sender of a request proves nothing, so a change is made
// when the mailbox it concerns (or the moderator) answers with its token.
#include "delivery/lists/requests/session.h"

#include "delivery/lists/requests/addresscheck.h"
#include "delivery/lists/requests/confirmstore.h"
#include "delivery/lists/requests/membership.h"

#include "delivery/local/lists.h"
#include "delivery/local/locallog.h"
#include "delivery/local/regkeys.h"

#include "common/regvalue/regvalue.h"
#include "platform/base/asciicase.h"

#include <vector>

namespace {

// The values a command reads of the list it acts on.
struct ListControl {
    DWORD join = 0;
    DWORD leave = 0;
    std::string moderator;
};

ListControl ReadControl(const std::string& keyName)
{
    ListControl control;
    if (keyName.empty()) {
        return control;
    }
    const std::string key = ListKeyPath(keyName);
    control.join = ReadNumber(key, "ModeratorControlJoin", 0);
    control.leave = ReadNumber(key, "ModeratorControlLeave", 0);
    control.moderator = RegReadText(key.c_str(), "Moderator", "", kListTextSize);
    return control;
}

bool IsModerator(const RequestSession& s, const ListControl& control)
{
    return !s.requester.empty() && EqualsNoCase(s.requester, control.moderator);
}

// The list a command names: the request's own list when no word is given,
// a word without "@" in the request's domain.
std::string ListOf(const RequestSession& s, const RequestWords& words)
{
    std::string list = words.list;
    if (list.empty()) {
        std::string local = s.requestAddress.substr(0, s.requestAddress.find('@'));
        if (local.size() >= 8 && EqualsNoCase(local.substr(local.size() - 8), "-request")) {
            local.resize(local.size() - 8);
        }
        list = local;
    }
    if (list.find('@') == std::string::npos && !s.requestDomain.empty()) {
        list += "@" + s.requestDomain;
    }
    return list;
}

std::string Bare(const std::string& name) { return name.substr(0, name.find('@')); }

void NoSuchList(RequestSession* s, const std::string& list)
{
    s->journal->Text("\nThere is no mailing list called " + list + ".\n\n");
}

// The member test of a JOIN (retried with the bare list name).
int TestJoin(std::string* list, const std::string& address)
{
    int answer = CheckListMembership(1, list, address);
    if (answer == -1) {
        *list = Bare(*list);
        answer = CheckListMembership(1, list, address);
    }
    return answer;
}

// The member test of a LEAVE: the bare retry is made in join mode; an
// address no member can have is no member.
int TestLeave(std::string* list, const std::string& address, std::vector<std::string>* matches)
{
    int answer = CheckListMembership(0, list, address, matches);
    if (answer == -1) {
        *list = Bare(*list);
        matches->clear();
        answer = CheckListMembership(1, list, address, matches);
    }
    if (answer == 2 || (answer == 1 && !IsValidMemberAddress(address, ListKeyPath(*list) + "\\Members"))) {
        return 0;
    }
    return answer;
}

void JoinAnswer(RequestSession* s, int answer, const std::string& address, const std::string& list)
{
    if (answer == 1) {
        s->journal->Text("'" + address + "' is already a member of the " + list + " mailing list.\n\n");
    } else if (answer == 2) {
        s->journal->Text("\nIt found an invalid character in address '" + address + "'.\n\n");
    } else {
        NoSuchList(s, list);
    }
}

void LeaveAnswer(RequestSession* s, int answer, const std::string& address, const std::string& list)
{
    if (answer == 0) {
        s->journal->Text("'" + address + "' is not a member of the '" + list + "' mailing list.\n\n");
    } else {
        NoSuchList(s, list);
    }
}

void AwaitingLines(RequestSession* s, bool join, const std::string& address, const std::string& list,
                   const std::string& sentTo)
{
    s->journal->Text(join ? "\nYour request to added '" + address + "' to the " + list + " list\n"
                          : "\nYour request to remove '" + address + "' from the " + list + " list\n");
    s->journal->Text(sentTo.empty() ? std::string("has been forwarded to the list moderator.\n\n")
                                    : "has been sent to '" + sentTo + "' for confirmation.\n\n");
}

// Stores the request as pending and mails its token to `recipient`; an
// equal request still waiting mails nothing.
void Await(RequestSession* s, const char* kind, bool join, const std::string& list, const std::string& address,
           const std::string& requester, const std::string& recipient, const std::string& line)
{
    const char* tag = s->context->logTag.c_str();
    if (!IsUsableAddress(recipient)) {
        LocalLog("[%s] ProcessListRequest:%s %s %s: no address to ask (\"%s\")\n", tag, join ? "JOIN" : "LEAVE",
                 list.c_str(), address.c_str(), Printable(recipient).c_str());
        return;
    }
    PendingRequest pending{kind, join ? "JOIN" : "LEAVE", list, address, requester, s->now};
    std::string token;
    bool stored = false;
    if (!FindOrStorePending(pending, s->now, &token, &stored)) {
        if (stored) {
            LocalLog("[%s] ProcessListRequest:%s %s %s waits for confirmation already\n", tag, pending.command.c_str(),
                     list.c_str(), address.c_str());
        } else {
            LocalLog("[%s] ProcessListRequest:%s %s %s: the pending request could not be stored\n", tag,
                     pending.command.c_str(), list.c_str(), address.c_str());
        }
        return;
    }
    if (!SendModeratorRequest(s->context, Printable(requester), recipient, line, s->date, join ? 0 : 1, token,
                              &s->files)) {
        DeletePending(token);
        return;
    }
    LocalLog("[%s] ProcessListRequest:%s %s %s sent to %s for confirmation\n", tag, pending.command.c_str(),
             list.c_str(), address.c_str(), recipient.c_str());
}

// The change itself, once confirmed.
void Apply(RequestSession* s, bool join, std::string list, const std::string& address)
{
    if (join) {
        int answer = TestJoin(&list, address);
        if (answer != 0) {
            JoinAnswer(s, answer, address, list);
        } else if (AddListMember(list, address)) {
            s->journal->Text("'" + address + "' has been added to the " + list + " mailing list.\n\n");
        } else {
            NoSuchList(s, list);
        }
        return;
    }
    std::vector<std::string> matches;
    int answer = TestLeave(&list, address, &matches);
    if (answer != 1) {
        LeaveAnswer(s, answer, address, list);
    } else if (RemoveListMembers(list, matches)) {
        s->journal->Text("'" + address + "' has been a removed from the '" + list + "' mailing list.\n\n");
    } else {
        s->journal->Text("\nThere is no mailing list called '" + list + "'.\n\n");
    }
}

// The member test, then either the immediate answer or the request that
// waits for the address's own confirmation (or the moderator's when the
// requester claims to be the moderator).
void TestAndAwait(RequestSession* s, bool join, std::string list, const std::string& address,
                  const std::string& requester, const std::string& askModerator, const std::string& line)
{
    std::vector<std::string> matches;
    int answer = join ? TestJoin(&list, address) : TestLeave(&list, address, &matches);
    if (answer != (join ? 0 : 1)) {
        join ? JoinAnswer(s, answer, address, list) : LeaveAnswer(s, answer, address, list);
        return;
    }
    const std::string& recipient = askModerator.empty() ? address : askModerator;
    AwaitingLines(s, join, address, list, askModerator.empty() ? address : std::string());
    Await(s, kKindConfirmation, join, list, address, requester, recipient, line);
}

} // namespace

void RunMemberCommand(RequestSession* s, bool join, const RequestWords& words, int hasAddress,
                      const std::string& line)
{
    if (!words.list.empty() && !IsValidListWord(words.list)) {
        NoSuchList(s, words.list);
        return;
    }
    const std::string list = ListOf(*s, words);
    // Blanks after the list word give no address: the requester's stands.
    const bool given = hasAddress && !words.address.empty();
    const std::string address = BracketedAddress(given ? words.address : s->requester);
    const std::string keyName = ResolveListName(list);
    const ListControl control = ReadControl(keyName);
    const bool moderator = IsModerator(*s, control);
    if ((join ? control.join : control.leave) && !moderator) {
        if (!IsValidMemberAddress(address, ListKeyPath(keyName) + "\\Members")) {
            join ? JoinAnswer(s, 2, address, list) : LeaveAnswer(s, 0, address, keyName);
            return;
        }
        AwaitingLines(s, join, address, list, std::string());
        Await(s, kKindModeration, join, keyName, address, s->requester, BracketedAddress(control.moderator), line);
        return;
    }
    TestAndAwait(s, join, list, address, s->requester, moderator ? BracketedAddress(control.moderator) : std::string(),
                 line);
}

void RunListCommand(RequestSession* s, const RequestWords& words)
{
    if (!words.list.empty() && !IsValidListWord(words.list)) {
        s->journal->Text("\nLIST command is moderator only.\n\n");
        return;
    }
    const std::string list = ListOf(*s, words);
    const std::string keyName = ResolveListName(list);
    if (!IsModerator(*s, ReadControl(keyName))) {
        s->journal->Text("\nLIST command is moderator only.\n\n");
        return;
    }
    s->journal->Text("\nThe list of '" + list + "'.\n\n");
    WriteMemberList(s->journal, list);
}

void RunConfirmation(RequestSession* s, const std::string& token)
{
    PendingRequest pending;
    std::string lower = FoldLower(token);
    if (!TakePending(lower, s->now, &pending) || (pending.command != "JOIN" && pending.command != "LEAVE") ||
        (pending.kind != kKindModeration && pending.kind != kKindConfirmation)) {
        s->journal->Text("\nThere is no request waiting for confirmation " + token + ".\n\n");
        return;
    }
    const bool join = pending.command == "JOIN";
    LocalLog("[%s] ProcessListRequest:CONFIRM %s: %s %s %s (%s)\n", s->context->logTag.c_str(), lower.c_str(),
             pending.command.c_str(), pending.list.c_str(), pending.address.c_str(), pending.kind.c_str());
    if (pending.kind == kKindModeration) {
        const std::string line = pending.command + " " + pending.list + " " + pending.address;
        TestAndAwait(s, join, pending.list, pending.address, pending.requester, std::string(), line);
        return;
    }
    Apply(s, join, pending.list, pending.address);
}
