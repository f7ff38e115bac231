// Export and import of a domain's accounts, aliases and lists: the export
// through the row loaders into a temporary file renamed into place, the
// import line by line (checked first, each line all or nothing) with one
// summary box, then the reload of the node's rows.
#include "manager/core/importexport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/aliasrecord/aliasrecord.h"
#include "common/editreg/registryroot.h"
#include "common/listrecord/listsettings.h"
#include "common/namecheck/namecheck.h"
#include "common/scramble/scramble.h"
#include "common/userfiles/userfiles.h"
#include "common/winaccount/messageport.h"
#include "common/winaccount/winaccount.h"
#include "manager/core/accountcommands.h"
#include "manager/core/accountloader.h"
#include "manager/core/aliascommands.h"
#include "platform/accounts/accounts.h"
#include "platform/base/asciicase.h"
#include "platform/base/decimal.h"
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"
#include "platform/registry/registry.h"

namespace {

constexpr char kCaption[] = "account";
constexpr mode_t kExportMode = 0600;
// Name, password, full name and domain are cut to these lengths; a home directory over its length
// refuses the line instead.
constexpr size_t kAccountNameChars = 20;
constexpr size_t kPasswordChars = 14;
constexpr size_t kFullNameChars = 30;
constexpr size_t kHomeChars = 50;
constexpr size_t kDomainChars = 63;
constexpr size_t kAliasChars = 255;
constexpr size_t kListTextChars = kListTextBufferSize - 1;
// Notes the summary box lists at most; the counts cover every line.
constexpr size_t kShownNotes = 100;

// The export tests its records against this count and the import its lines. An unknown kind gives
// 0, which no line can match, as SplitTabs returns at least one field.
size_t FieldCountOf(const std::string& kind)
{
    if (kind == kKindUser) {
        return 10;
    }
    if (kind == kKindAliases) {
        return 2;
    }
    return kind == kKindMList ? 19 : 0;
}

// Empty fields are kept: "a\tb\t" gives three fields and an empty line gives one, so fields[0] can
// be read without a test.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Counts UTF-8 characters by passing over continuation bytes (10xxxxxx): the two bytes C3 A9 count
// as one.
size_t CharCount(const std::string& text)
{
    size_t n = 0;
    for (unsigned char c : text) {
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

// The bytes are read as unsigned, or the bytes of a UTF-8 character (0x80 and up) could turn
// negative and pass for control characters.
bool HasControlChar(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 32 || c == 127) {
            return true;
        }
    }
    return false;
}

// An empty flag is accepted; Account then compares with "1" for the password files and "0" for the
// services, so empty means no password file and the service left on.
bool IsFlag(const std::string& text)
{
    return text.empty() || text == "0" || text == "1";
}

// A 32-bit unsigned decimal; `allowEmpty` reads "" as 0.
bool ParseDword(const std::string& text, bool allowEmpty, DWORD* out)
{
    if (text.empty()) {
        *out = 0;
        return allowEmpty;
    }
    unsigned long long value = 0;
    if (!ParseDecimalField(text, 0xFFFFFFFFull, &value)) {
        return false;
    }
    *out = static_cast<DWORD>(value);
    return true;
}

// The name rule's first message, or "" when the text passes.
std::string NameRuleReason(const std::string& text, NameSet set)
{
    // The port records the rule's box instead of showing it, so the text becomes the line's reason
    // and a long import does not stop at each bad name.
    RecordingMessagePort quiet;
    if (CheckNameText(text, set, quiet)) {
        return {};
    }
    return quiet.boxes().empty() ? std::string("invalid name") : quiet.boxes().back().text;
}

std::string CheckAccountFields(ImportLine& il)
{
    const std::vector<std::string>& f = il.fields;
    // Cut first, then trimmed, because the cut can leave a blank at the end: 19 letters, a blank
    // and more text are cut to 20 characters and trimmed to the 19 letters. Account uses this
    // il.name, not the raw field.
    std::string name = CutChars(f[0].c_str(), kAccountNameChars);
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    il.name = name;
    if (name.empty()) {
        return "empty account name";
    }
    if (std::string why = NameRuleReason(name, NameSet::Account); !why.empty()) {
        return why;
    }
    if (AccountsCheckName(name.c_str(), kAccountNameChars) != 0) {
        return "invalid account name";
    }
    const std::string& home = f[4];
    if (!home.empty() && home.front() != '/') {
        return "home directory not absolute";
    }
    if (CharCount(home) > kHomeChars) {
        return "home directory over 50 characters";
    }
    // Indexes 5 and 6 are the password file flags, 8 and 9 the POP3 and IMAP4 switches; 7 is the
    // box limit, tested below as a number. The message counts from 1, so index 5 is reported as
    // field 6.
    for (size_t i : {5u, 6u, 8u, 9u}) {
        if (!IsFlag(f[i])) {
            return "field " + std::to_string(i + 1) + " is not 0, 1 or empty";
        }
    }
    DWORD limit = 0;
    if (!ParseDword(f[7], true, &limit)) {
        return "box limit is not a number from 0 to 4294967295";
    }
    return {};
}

// The local part of an address or pattern ("" before a leading "@").
std::string LocalPart(const std::string& text)
{
    // Without an "@", find returns npos and substr gives the whole text; "*@host" gives "*".
    return text.substr(0, text.find('@'));
}

std::string CheckAliasFields(ImportLine& il)
{
    il.name = il.fields[0];
    // Alias and target pass the same tests, and the first one that fails gives the reason. As the
    // dot test looks at the local part, ".@host" is refused just like ".".
    for (const std::string& text : il.fields) {
        if (text.empty()) {
            return "empty alias or target";
        }
        if (text.size() > kAliasChars) {
            return "over 255 characters";
        }
        if (std::string why = NameRuleReason(text, NameSet::Alias); !why.empty()) {
            return why;
        }
        std::string local = LocalPart(text);
        if (local == "." || local == "..") {
            return "local part \".\" or \"..\"";
        }
    }
    return {};
}

std::string CheckListFields(ImportLine& il)
{
    const std::string& name = il.fields[0];
    il.name = name;
    if (name.empty()) {
        return "empty list name";
    }
    if (name.size() > kMaxListNameChars) {
        return "list name over 53 characters";
    }
    if (name == "." || name == "..") {
        return "list name \".\" or \"..\"";
    }
    // The name becomes part of a registry path through ListKeyPath, where a backslash would
    // separate keys.
    for (unsigned char c : name) {
        if (c < 32 || c > 126 || c == '\\' || c == '/') {
            return "invalid character in the list name";
        }
    }
    // Indexes 7 to 18 are the list's twelve numbers. Unlike the account's box limit, an empty one
    // is refused, so List can parse them again without testing the result.
    for (size_t i = 7; i < il.fields.size(); ++i) {
        DWORD n = 0;
        if (!ParseDword(il.fields[i], false, &n)) {
            return "field " + std::to_string(i + 1) + " is not a number from 0 to 4294967295";
        }
    }
    return {};
}

// ---- export ----

// The export file's writer: the loaders write whole records; a record that
// holds a tab, CR or LF of its own no longer has the kind's field count
// (or holds a CR) and is left out and counted, so every line written reads
// back as the record it came from.
struct ExportSink {
    int fd = -1;
    size_t fields = 0;
    // Bytes of a record whose line end has not come yet; `out` holds finished lines waiting to be
    // written.
    std::string pending;
    std::string out;
    long skipped = 0;
    bool failed = false;

    // Loops because write may take just part of the data. A failure is remembered in `failed` for
    // OnExport, and the buffer is emptied even then, so it does not keep growing while the loader
    // runs on.
    void Flush()
    {
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = write(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                failed = true;
                break;
            }
            done += static_cast<size_t>(n);
        }
        out.clear();
    }
    void Record(const std::string& line)
    {
        // A tab inside a field raises the count: an alias record with one in its target splits
        // into 3 fields, not 2.
        if (line.find('\r') != std::string::npos || SplitTabs(line).size() != fields) {
            ++skipped;
            return;
        }
        out += line;
        out += '\n';
        if (out.size() >= 1u << 16) {
            Flush();
        }
    }
    // The stream hands over blocks that need not end at a record's end, so the unfinished tail
    // waits in `pending`. "a\tb\nc" followed by "\td\n" gives the records "a\tb" and "c\td".
    void Take(const char* data, size_t size)
    {
        pending.append(data, size);
        size_t start = 0;
        for (size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
            Record(pending.substr(start, lf - start));
        }
        pending.erase(0, start);
    }
    // Call this after the stream is closed: fclose still pushes its last buffered bytes through
    // Take, and they would miss the final flush.
    void Finish()
    {
        if (!pending.empty()) {
            ++skipped; // a record without its line end
            pending.clear();
        }
        Flush();
    }
};

// Reports the whole block as taken even when the file write failed; the error travels in the
// sink's `failed`, not through the stream.
ssize_t SinkWrite(void* cookie, const char* data, size_t size)
{
    static_cast<ExportSink*>(cookie)->Take(data, size);
    return static_cast<ssize_t>(size);
}

void SayError(const char* what, const std::string& path, int error)
{
    ManagerMessageBox(std::string(what) + " " + path + ": " + std::strerror(error), kCaption, MB_OK);
}

// The domain of the selected kind node and its slot; false (after "Select
// domain." when a domain itself is selected) without one.
bool SelectedSlot(ManagerSession& s, std::string* kind, std::string* domain, int* slot)
{
    const TreeItem* item = s.tree.Selected();
    // The root has no parent and a domain has no grandparent, so both end here; a kind node
    // passes. A node missing from the document's table returns false further down without a box.
    if (!item || !item->parent || item->parent->text == kDomainListsRoot || !item->parent->parent) {
        ManagerMessageBox("Select domain.", kCaption, MB_OK);
        return false;
    }
    *kind = item->text;
    *domain = item->parent->text;
    *slot = s.doc.FindNode(*domain, *kind);
    return *slot >= 0;
}

// The session's own choice of loader goes before the standard one. The result can be null, which
// both callers test.
RowLoader LoaderFor(const ManagerSession& s, const std::string& kind)
{
    return s.loaderOf ? s.loaderOf(kind) : LoaderOfKind(kind);
}

// The loader's calls until it is through, progress by its position.
void RunLoader(ManagerSession& s, RowLoader loader, int slot, FILE* file)
{
    // These carry the loader's place from one call to the next, so they must live outside the loop
    // and start at 0.
    int position = 0, count = 0, total = 0, more = 0;
    bool first = true;
    do {
        loader(slot, s.doc, file, &position, &count, &total, &more);
        // The range is set after the first call because the loader delivers the total there.
        // Negative values are raised to 0, as -1 would become 4294967295 in the cast.
        if (first) {
            s.ui.SetProgressRange(static_cast<uint32_t>(std::max(total, 0)));
            first = false;
        } else {
            s.ui.SetProgressPos(static_cast<uint32_t>(std::max(position, 0)));
        }
        if (more) {
            s.ui.PumpEvents();
        }
    } while (more);
}

FileDialogRequest FileRequest(const char* title, bool save)
{
    FileDialogRequest request;
    request.title = title;
    request.filters = {"TXT Files (*.txt)", "All Files (*.*)"};
    request.save = save;
    return request;
}

// ---- import ----

struct FdCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Reads one line (its end dropped, a CR before LF too); false at the end of
// the file. `*tooLong` when the line was over the limit: the rest of it is
// read and dropped. `*bytes` counts every byte read.
bool ReadLine(FILE* f, std::string* line, bool* tooLong, unsigned long long* bytes)
{
    line->clear();
    *tooLong = false;
    // An int, so that EOF stays distinct from a byte of 0xFF.
    int c;
    bool any = false;
    while ((c = getc_unlocked(f)) != EOF) {
        any = true;
        ++*bytes;
        if (c == '\n') {
            break;
        }
        // Keeps at most one byte past the limit, enough to recognise an overlong line below
        // without holding all of it in memory.
        if (line->size() <= kMaxImportLineBytes) {
            line->push_back(static_cast<char>(c));
        }
    }
    // Done before the length is judged, so the CR of a line end does not count toward the limit. A
    // CR that ends the file without an LF stays.
    if (!line->empty() && line->back() == '\r' && c == '\n') {
        line->pop_back();
    }
    *tooLong = line->size() > kMaxImportLineBytes;
    // True for an empty line and for a last line without its LF; false when there was no byte left
    // to read.
    return any;
}

// lstat does not follow links, so a symbolic link to a directory does not count as one.
bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes one file's lines for one kind and domain. The constructor loads the stored names that
// lines are compared with, Line checks and passes on each line, and `summary` gathers counts and
// notes. A line refused by a check counts as skipped, one that breaks while being stored as
// failed.
class Importer {
public:
    Importer(ManagerSession& s, std::string kind, std::string domain)
        : s_(s), kind_(std::move(kind)), domain_(std::move(domain))
    {
        if (kind_ == kKindMList) {
            ReadListNames();
        }
        if (kind_ == kKindAliases) {
            ReadAliases();
            // Numbered once: each alias then takes the next, so the file's
            // order is their rank after every alias stored before.
            haveNumber_ = NextAliasKeyNumber(&nextAlias_);
        }
    }

    void Line(long number, const std::string& text, bool tooLong)
    {
        // The caller has still counted the blank line, so the numbers in the notes match the file.
        if (text.empty() && !tooLong) {
            return; // blank lines carry no record
        }
        ImportLine il;
        if (tooLong) {
            il.reason = "line over 2047 bytes";
        } else {
            il = CheckImportLine(kind_, text);
        }
        // Runs just for lines that passed their own checks, because it also records the name: a
        // malformed line must not claim a spelling for the lines after it.
        if (il.reason.empty()) {
            il.reason = CheckAgainstEarlier(il.name);
        }
        if (!il.reason.empty()) {
            Note(summary.skipped, number, il.name, il.reason);
            return;
        }
        if (kind_ == kKindUser) {
            Account(number, il);
        } else if (kind_ == kKindMList) {
            List(number, il);
        } else if (kind_ == kKindAliases) {
            Alias(number, il);
        }
    }

    ImportSummary summary;

private:
    // The caller passes the counter, `skipped` or `failed`, so each note is matched by one count.
    void Note(int& counter, long number, const std::string& name, const std::string& reason)
    {
        ++counter;
        summary.notes.push_back({number, name, reason});
    }

    // A name given earlier in another case (or, for lists, stored so) is
    // refused: one store key would answer for both.
    std::string CheckAgainstEarlier(const std::string& name)
    {
        std::string folded = FoldUpper(name);
        // After "Bob", a line "bob" finds "Bob" under the same folded key and is refused, while a
        // second "Bob" passes this test. An account or list may thus be named twice and is then
        // taken as existing; an alias already stored is refused below.
        auto [it, added] = seen_.emplace(folded, name);
        if (!added && it->second != name) {
            return "names an earlier line's " + it->second + " in another case";
        }
        if (kind_ == kKindAliases && storedAliases_.count(folded)) {
            return "the alias exists";
        }
        if (kind_ == kKindMList) {
            auto stored = storedLists_.find(folded);
            if (stored != storedLists_.end() && stored->second != name) {
                return "the list exists as " + stored->second;
            }
        }
        return {};
    }

    // Folds ASCII letters alone and independently of the locale; other bytes stay, so accented
    // letters in different case remain different names.
    static std::string FoldUpper(const std::string& text)
    {
        std::string out = text;
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return out;
    }

    void ReadListNames()
    {
        HKEY lists = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, LISTS_KEY, 0, KEY_READ, &lists) != ERROR_SUCCESS) {
            return;
        }
        for (DWORD i = 0;; ++i) {
            char name[256];
            // RegEnumKeyEx overwrites this with the length of the name found, so it has to be set
            // to the buffer size again for each call.
            DWORD chars = sizeof name;
            if (RegEnumKeyEx(lists, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            storedLists_.emplace(FoldUpper(name), name);
        }
        RegCloseKey(lists);
    }

    void ReadAliases()
    {
        HKEY aliases = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ALIASES_KEY, 0, KEY_READ, &aliases) != ERROR_SUCCESS) {
            return;
        }
        for (DWORD i = 0;; ++i) {
            char name[256];
            DWORD chars = sizeof name;
            if (RegEnumKeyEx(aliases, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            // The key's name is not the alias; its text is a value below the key and is read
            // separately.
            char alias[kMaxAliasTextChars + 2];
            RegReadStringRoot(nullptr, AliasKeyPath(name).c_str(), kAliasValueName, "", alias, sizeof alias);
            storedAliases_.insert(FoldUpper(alias));
        }
        RegCloseKey(aliases);
    }

    void Alias(long number, const ImportLine& il)
    {
        const std::string& alias = il.fields[0];
        if (!AliasBelongsToDomain(alias, domain_)) {
            Note(summary.skipped, number, alias, "an alias of another domain");
            return;
        }
        if (!haveNumber_ || nextAlias_ > kMaxAliasNumber) {
            Note(summary.failed, number, alias, "no alias number is left");
            return;
        }
        if (!StoreAlias(nextAlias_, alias, il.fields[1])) {
            Note(summary.failed, number, alias, "the alias could not be stored");
            return;
        }
        // Counted up after a successful store only: if number 7 fails, the next alias tries 7
        // again. The insert below makes a later line with the same alias refused as existing.
        ++nextAlias_;
        storedAliases_.insert(FoldUpper(alias));
        ++summary.imported;
    }

    // Adds the account or takes up an existing one, then joins the group, makes the mailbox and
    // writes the per-user files, reading the results back. Once the account is there, a failing
    // step calls `undo` and returns, which also writes the note.
    void Account(long number, const ImportLine& il)
    {
        ManagerDocument& doc = s_.doc;
        const std::vector<std::string>& f = il.fields;
        const std::string& name = il.name;
        std::string stored;
        // The same spelling goes on as an existing account; another case of the name is skipped.
        if (StoredSpelling(doc.membership, name, &stored) && stored != name) {
            Note(summary.skipped, number, name, "the account exists as " + stored);
            return;
        }
        if (IsMailingList(name.c_str(), domain_.c_str())) {
            Note(summary.skipped, number, name, "a mailing list has the name");
            return;
        }
        // The placeholder of an export or an empty field: no usable password.
        bool placeholder = f[1] == kUnchangedPassword || f[1].empty();
        // Decoded first and cut afterwards, so the 14 characters are those of the password itself
        // and not of its scrambled form.
        std::string password = placeholder ? std::string() : CutChars(DecodeScrambledText(f[1]).c_str(), kPasswordChars);
        std::string fullName = CutChars(f[2].c_str(), kFullNameChars);
        std::string lineDomain = CutChars(f[3].c_str(), kDomainChars);
        const std::string& home = f[4];
        bool passwordFile = f[5] == "1" || f[6] == "1";
        DWORD limit = 0;
        ParseDword(f[7], true, &limit);
        // The file says whether the service is on and the setting whether it is off: "0" gives 1,
        // while "1" and an empty field give 0.
        int pop3Off = f[8] == "0";
        int imap4Off = f[9] == "0";

        NET_API_STATUS status = AddWinUser(doc.membership.c_str(), fullName.c_str(),
                                           home.empty() ? nullptr : home.c_str(), name.c_str(), password.c_str(),
                                           doc.mailGroup.c_str());
        bool created = status == 0;
        if (!created && status != NERR_UserExists) {
            Note(summary.failed, number, name, "the account could not be added (" + std::to_string(status) + ")");
            return;
        }
        // The state of an existing account has to be read before the first change, or `undo` would
        // have nothing to restore.
        UserFileState before;
        if (!created) {
            CheckUserFile(name.c_str(), &before);
        }
        std::string dir;
        ExpandMailboxDirFromRegistry(name.c_str(), &dir);
        // Noted before CreateMailDirectory runs, so that `undo` can tell a mailbox made for this
        // line from one that was there already and may hold mail.
        bool dirExisted = IsDirectory(dir);
        // A new account is removed, together with its mailbox unless that existed before. An
        // existing account is kept and gets its former service switches and size limit back.
        auto undo = [&](const std::string& reason) {
            if (created) {
                if (!dirExisted) {
                    DeleteMailDirectoryTree(name.c_str());
                }
                DeleteWinUser(doc.membership.c_str(), name.c_str());
            } else {
                SetPop3Off(name.c_str(), before.pop3Off);
                SetImap4Off(name.c_str(), before.imap4Off);
                WriteSizeControl(name.c_str(), before.sizeLimit);
            }
            Note(summary.failed, number, name, reason);
        };
        // A new account joins the group when the line names the selected domain, in any case. With
        // an empty field or another domain it is added without a group, and an existing account's
        // groups are not touched.
        if (created && !lineDomain.empty() && EqualsNoCase(lineDomain, domain_) &&
            AddLocalGroupMember(doc.membership.c_str(), name.c_str(), domain_.c_str()) != 0) {
            undo("the domain group could not be joined");
            return;
        }
        CreateMailDirectory(name.c_str());
        // The outcome is judged by looking for the directory itself, which also covers an empty
        // path.
        if (!IsDirectory(dir)) {
            undo(dir.empty() ? "the account has no mailbox directory" : "the mailbox " + dir + " could not be made");
            return;
        }
        SetPop3Off(name.c_str(), pop3Off);
        SetImap4Off(name.c_str(), imap4Off);
        // A limit of 0 writes nothing, so an existing account keeps the limit it has; the
        // comparison below then leaves the limit out too.
        if (limit > 0) {
            WriteSizeControl(name.c_str(), limit);
        }
        // The setters' results are not used; the values are read back and compared, and any
        // difference undoes the line.
        UserFileState after;
        CheckUserFile(name.c_str(), &after);
        if (after.pop3Off != pop3Off || after.imap4Off != imap4Off || (limit > 0 && after.sizeLimit != limit)) {
            undo("the per-user files could not be written");
            return;
        }
        // An existing account keeps its password: its files take the
        // line's only when that is the account's own.
        if (passwordFile && !password.empty() &&
            (created || PasswordOpensAccount(doc.membership, name, password))) {
            WritePasswordFile(name.c_str(), password.c_str());
            // A result of 0 after the write is taken to mean that the password file is not there.
            if (CheckUserFile(name.c_str(), &after) == 0) {
                undo("the password file could not be written");
                return;
            }
        }
        // Counted at the very end, so an undone line appears under `failed` alone. The bool adds 1
        // for a new account with an empty password.
        if (!created) {
            ++summary.existing;
        } else {
            ++summary.imported;
            summary.withoutPassword += password.empty();
        }
    }

    void List(long number, const ImportLine& il)
    {
        const std::vector<std::string>& f = il.fields;
        const std::string& name = il.name;
        // A name without "@" is accepted for whichever domain is selected. With "home" selected,
        // "team" and "team@HOME" pass and "team@other" is skipped.
        size_t at = name.find('@');
        if (at != std::string::npos && !EqualsNoCase(name.substr(at + 1), domain_)) {
            Note(summary.skipped, number, name, "a list of another domain");
            return;
        }
        auto text = [](const std::string& t) { return CutChars(t.c_str(), kListTextChars); };
        CListSettings settings;
        settings.password = CutChars(DecodeScrambledText(f[1]).c_str(), kListTextChars);
        settings.subjectTag = text(f[2]);
        settings.saveFolder = text(f[3]);
        settings.moderator = text(f[4]);
        settings.bouncesTo = text(f[5]);
        settings.addIn = text(f[6]);
        DWORD n[12];
        // n[0] to n[11] are the line's fields 8 to 19. The assignments below depend on that order,
        // so a new column must be added here, in CheckListFields and in FieldCountOf together.
        for (int i = 0; i < 12; ++i) {
            ParseDword(f[7 + i], false, &n[i]);
        }
        settings.noFrom = static_cast<int>(n[0]);
        settings.replyTo = static_cast<int>(n[1]);
        settings.extendHeader = static_cast<int>(n[2]);
        settings.counter = n[3];
        settings.save = static_cast<int>(n[4]);
        settings.bounceAction = static_cast<int>(n[5]);
        settings.moderateJoin = static_cast<int>(n[6]);
        settings.moderateLeave = static_cast<int>(n[7]);
        settings.whoCanPost = static_cast<int>(n[8]);
        settings.noReply = static_cast<int>(n[9]);
        settings.equalDivision = static_cast<int>(n[10]);
        settings.divisionNumber = n[11];

        std::string path = ListKeyPath(name);
        HKEY key = nullptr;
        // Tells a new list from an existing one; it decides the count at the end and whether a
        // failure may remove the key.
        DWORD disposition = 0;
        LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, &disposition);
        if (rc != ERROR_SUCCESS) {
            Note(summary.failed, number, name, "the list key could not be made (" + std::to_string(rc) + ")");
            return;
        }
        HKEY members = nullptr;
        rc = RegCreateKeyEx(key, "Members", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &members,
                            nullptr);
        if (rc != ERROR_SUCCESS) {
            // Removes the key only if this line made it, so an existing list survives the failure
            // with its settings.
            if (disposition == REG_CREATED_NEW_KEY) {
                RegDeleteKey(key, "");
            }
            RegCloseKey(key);
            Note(summary.failed, number, name, "the Members key could not be made (" + std::to_string(rc) + ")");
            return;
        }
        RegCloseKey(members);
        RegCloseKey(key);
        // Written once both keys exist, so a line that fails earlier leaves an existing list's
        // settings as they were.
        WriteListSettings(settings, path.c_str());
        storedLists_.emplace(FoldUpper(name), name);
        if (disposition == REG_CREATED_NEW_KEY) {
            ++summary.imported;
        } else {
            ++summary.existing;
        }
    }

    ManagerSession& s_;
    std::string kind_;
    std::string domain_;
    // Folded name to the spelling first seen in this file; storedLists_ maps the same way for the
    // lists in the registry.
    std::map<std::string, std::string> seen_;
    std::map<std::string, std::string> storedLists_;
    std::set<std::string> storedAliases_;
    // The number the next alias takes; it has a meaning only while haveNumber_ is true.
    unsigned long nextAlias_ = 0;
    bool haveNumber_ = false;
};

// The node's rows again after an import.
void Reload(ManagerSession& s, const std::string& kind, int slot)
{
    // Emptied before the loader is looked up, so a kind without a loader ends with an empty list
    // instead of the old rows.
    s.doc.rows.clear();
    s.ui.OpenProgress("Reloading an account.....");
    if (RowLoader loader = LoaderFor(s, kind)) {
        RunLoader(s, loader, slot, nullptr);
    }
    s.ui.CloseProgress();
    s.ui.FillAccountList(s.doc.RowCount());
}

// False when the file cannot be read (`*error` set).
bool ImportStream(ManagerSession& s, const std::string& kind, const std::string& domain, const std::string& path,
                  ImportSummary* out, int* error)
{
    std::unique_ptr<FILE, FdCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        *error = errno;
        return false;
    }
    struct stat st {};
    // `st` starts zeroed, so a failed fstat gives size 0; the progress test below is then true for
    // each line and the import still runs.
    fstat(fileno(f.get()), &st);
    uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // The progress range is 32 bits: big files are counted in larger steps.
    int shift = 0;
    // A file of 4294967296 bytes gets shift 1 and a range of 2147483648; positions are shifted by
    // the same amount.
    while ((size >> shift) > 0xFFFFFFFFull) {
        ++shift;
    }
    s.ui.SetProgressRange(static_cast<uint32_t>(size >> shift));
    Importer importer(s, kind, domain);
    std::string line;
    bool tooLong = false;
    unsigned long long bytes = 0;
    uint32_t shown = 0;
    for (long number = 1; ReadLine(f.get(), &line, &tooLong, &bytes); ++number) {
        importer.Line(number, line, tooLong);
        // For a file of 1,000,000 bytes the window is updated after 3,907 bytes or more. The
        // factor 256ull makes the product 64 bits wide, so it cannot overflow.
        uint32_t pos = static_cast<uint32_t>(bytes >> shift);
        // Every 1/256 of the file: the window moves without a call a line.
        if ((pos - shown) * 256ull >= (size >> shift) || bytes == size) {
            s.ui.SetProgressPos(pos);
            s.ui.PumpEvents();
            shown = pos;
        }
    }
    *out = std::move(importer.summary);
    return true;
}

} // namespace

// Checks a line on its own, without looking at stored data or other lines; an empty `reason` means
// it passed. Importer::Line adds the comparisons with earlier and stored names.
ImportLine CheckImportLine(const std::string& kind, const std::string& line)
{
    ImportLine il;
    il.fields = SplitTabs(line);
    size_t want = FieldCountOf(kind);
    // Must come first: the checks for each kind index the fields without testing how many there
    // are. An unknown kind wants 0 fields and always ends here.
    if (il.fields.size() != want) {
        il.name = il.fields[0];
        il.reason = std::to_string(il.fields.size()) + " fields, not " + std::to_string(want);
        return il;
    }
    // A scrambled password's key byte may be any byte but NUL, CR and LF.
    for (size_t i = 0; i < il.fields.size(); ++i) {
        // Field 2 is the password of an account or a list, but the target of an alias, which gets
        // no exception.
        bool password = i == 1 && kind != kKindAliases;
        if (HasControlChar(il.fields[i]) && !(password && IsScrambledText(il.fields[i]))) {
            il.name = il.fields[0];
            il.reason = "control character";
            return il;
        }
    }
    if (kind == kKindUser) {
        il.reason = CheckAccountFields(il);
    } else if (kind == kKindAliases) {
        il.reason = CheckAliasFields(il);
    } else {
        // Only lists are left here, since unknown kinds failed the field count.
        il.reason = CheckListFields(il);
    }
    return il;
}

std::string ImportSummaryText(const ImportSummary& sum)
{
    std::string text = "Imported: " + std::to_string(sum.imported) + "\nExisting: " + std::to_string(sum.existing) +
                       "\nWithout password: " + std::to_string(sum.withoutPassword) +
                       "\nSkipped: " + std::to_string(sum.skipped) + "\nFailed: " + std::to_string(sum.failed);
    for (size_t i = 0; i < sum.notes.size() && i < kShownNotes; ++i) {
        const ImportSummary::Note& n = sum.notes[i];
        text += "\nline " + std::to_string(n.line) + ", " + (n.name.empty() ? std::string("-") : n.name) + ": " +
                n.reason;
    }
    // With 130 notes the box shows 100 of them and "(30 more)".
    if (sum.notes.size() > kShownNotes) {
        text += "\n(" + std::to_string(sum.notes.size() - kShownNotes) + " more)";
    }
    return text;
}

// Runs the kind's loader into a temporary file beside the chosen one and renames it at the end.
// Until that rename the chosen file is untouched, and a failure along the way removes the
// temporary file.
void OnExport(ManagerSession& s)
{
    std::string kind, domain;
    int slot = -1;
    if (!SelectedSlot(s, &kind, &domain, &slot)) {
        return;
    }
    RowLoader loader = LoaderFor(s, kind);
    std::optional<std::string> chosen = s.ui.RunFileDialog(FileRequest("EXPORT", true));
    if (!loader || !chosen || chosen->empty()) {
        return;
    }
    const std::string& path = *chosen;
    struct stat existing {};
    // lstat also finds a link whose target is missing, so the question is asked for it too; the
    // rename would replace the link itself.
    if (lstat(path.c_str(), &existing) == 0 &&
        ManagerMessageBox(path + " already exists.\nDo you want to replace it?", kCaption,
                          MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
        return;
    }
    // The chosen name is replaced only by a whole file, after the prompt.
    std::string temp = path + ".XXXXXX";
    // mkstemp fills in the six X and creates the file. In the same directory it shares the
    // target's file system, which rename needs.
    int fd = mkstemp(temp.data());
    if (fd < 0 || fchmod(fd, kExportMode) != 0) {
        int error = errno;
        // A valid descriptor here means that fchmod failed, so the new file has to be removed.
        // errno was saved above because close and unlink may change it.
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        SayError("Cannot write", path, error);
        return;
    }
    ExportSink sink;
    sink.fd = fd;
    sink.fields = FieldCountOf(kind);
    cookie_io_functions_t io{};
    io.write = SinkWrite;
    // Lets the loader write to an ordinary FILE whose output passes through the sink. No close
    // function is given, so fclose leaves `fd` open for the final flush and fsync.
    FILE* file = fopencookie(&sink, "w", io);
    s.ui.OpenProgress("Export of the account....");
    s.ui.BeginWaitCursor();
    if (file) {
        RunLoader(s, loader, slot, file);
        std::fclose(file);
    } else {
        sink.failed = true;
    }
    sink.Finish();
    s.ui.CloseProgress();
    s.ui.EndWaitCursor();
    // The sink keeps just a flag, so any write failure is reported as a general I/O error.
    int error = sink.failed ? EIO : 0;
    // The data must reach the disk before the rename, or a crash could leave the chosen name on an
    // incomplete file.
    if (!error && fsync(fd) != 0) {
        error = errno;
    }
    // close runs even after an error, and the first error is the one reported, since it explains
    // the later ones.
    if (close(fd) != 0 && !error) {
        error = errno;
    }
    if (!error && rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error) {
        unlink(temp.c_str());
        SayError("Cannot write", path, error);
        return;
    }
    if (sink.skipped > 0) {
        ManagerMessageBox(std::to_string(sink.skipped) + " records holding a tab or a line end were not exported.",
                          kCaption, MB_OK);
    }
}

// With `summary` the counts go to the caller and no summary box opens; with null the box is shown.
// A file that cannot be read gives an error box in both cases and leaves `*summary` unchanged.
void ImportFile(ManagerSession& s, const std::string& path, ImportSummary* summary)
{
    std::string kind, domain;
    int slot = -1;
    if (!SelectedSlot(s, &kind, &domain, &slot)) {
        return;
    }
    s.ui.OpenProgress("Import of the account....");
    s.ui.BeginWaitCursor();
    ImportSummary tally;
    int error = 0;
    bool read = ImportStream(s, kind, domain, path, &tally, &error);
    s.ui.CloseProgress();
    // The rows are reloaded also when nothing could be read.
    Reload(s, kind, slot);
    s.ui.EndWaitCursor();
    if (!read) {
        SayError("Cannot read", path, error);
    } else if (summary) {
        *summary = std::move(tally);
    } else {
        ManagerMessageBox(ImportSummaryText(tally), kCaption, MB_OK);
    }
}

void OnImport(ManagerSession& s)
{
    std::string kind, domain;
    int slot = -1;
    // Tested before the file dialog, so nobody chooses a file without a node to import into.
    // ImportFile looks the selection up again, and these values are not passed on.
    if (!SelectedSlot(s, &kind, &domain, &slot)) {
        return;
    }
    std::optional<std::string> chosen = s.ui.RunFileDialog(FileRequest("IMPORT", false));
    if (!chosen || chosen->empty()) {
        return;
    }
    ImportFile(s, *chosen);
}
