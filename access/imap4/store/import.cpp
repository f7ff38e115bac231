// The INBOX import: new maildrop files become INBOX messages, each exactly
// once. imap.idx names every maildrop file already taken (by inode,
// creation time and name), and the UID reserved for each file is recorded
// before its message is published, so an import cut short anywhere is
// finished by the next one without losing or doubling a message.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_map>

#include "access/imap4/store/dircache.h"
#include "access/imap4/store/exactmessage.h"
#include "access/imap4/store/importindex.h"
#include "access/imap4/store/store.h"
#include "access/maildrop/logon.h"
#include "access/maildrop/maildrop.h"
#include "access/maildrop/settings.h"
#include "access/maildrop/trace.h"
#include "platform/base/asciicase.h"
#include "platform/files/files.h"

namespace {

constexpr char kTempPrefix[] = ".zov-tmp-";

void PrintTime(const char* name, const FILETIME& time)
{
    SYSTEMTIME st{};
    FileTimeToSystemTime(&time, &st);
    MaildropConsole("%s [%u/%u/%u %u:%u:%u] (UTC)\n", name, st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                    st.wSecond);
}

// Temporaries an interrupted writer left in the folder; every writer of
// the store holds the folder lock, which the caller holds.
void RemoveTemporaries(int folderFd)
{
    int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? OpenDirStream(fd) : nullptr;
    if (!d) {
        return;
    }
    while (dirent* de = ::readdir(d)) {
        if (std::string_view(de->d_name).starts_with(kTempPrefix)) {
            ::unlinkat(folderFd, de->d_name, 0);
        }
    }
    ::closedir(d);
}

bool HasControlCharacter(std::string_view name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// One maildrop file of the listing.
struct DropFile {
    ImportIndexEntry id;
    FILETIME created{};
    FILETIME lastWrite{};
    bool lockFile = false; // "$LockFile": the listing ends there
    bool done = false;    // imported before
    std::uint32_t uid = 0; // reserved now
};

bool SameFile(const ImportIndexEntry& a, const ImportIndexEntry& b)
{
    return a.inode == b.inode && a.created == b.created && a.name == b.name;
}

// The maildrop files in the layer's listing order (FoldedNameLess);
// "$LockFile" ends the listing. One stat per file gives type, inode and
// times.
std::vector<DropFile> ListMaildrop(int dirFd, bool print)
{
    std::vector<DropFile> files;
    std::string pattern = std::string("*.") + g_maildropSettings.mailExtension;
    int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? OpenDirStream(fd) : nullptr;
    if (!d) {
        return files;
    }
    while (dirent* de = ::readdir(d)) {
        std::string_view name = de->d_name;
        if (name.front() == '.' || HasControlCharacter(name) || !WildcardMatch(pattern, name)) {
            continue;
        }
        DropFile f;
        f.id.name = name;
        struct stat st;
        if (EqualsNoCase(name, "$LockFile")) {
            f.lockFile = true;
        } else if (::fstatat(dirFd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        } else {
            f.id.inode = st.st_ino;
            f.created = FileTimeFromTimespec(st.st_ctim);
            f.id.created = FileTimeToUint64(f.created);
            f.lastWrite = FileTimeFromTimespec(st.st_mtim);
        }
        files.push_back(std::move(f));
    }
    ::closedir(d);
    std::sort(files.begin(), files.end(),
              [](const DropFile& a, const DropFile& b) { return FoldedNameLess(a.id.name, b.id.name); });
    auto end = std::find_if(files.begin(), files.end(), [](const DropFile& f) { return f.lockFile; });
    files.erase(end, files.end());
    for (const DropFile& f : files) {
        if (print) {
            PrintTime(f.id.name.c_str(), f.created);
        }
    }
    return files;
}

using IndexByName = std::unordered_map<std::string_view, const ImportIndexEntry*>;

// Whether the index counts `file` as imported already.
bool ImportedBefore(const ImportIndex& index, const IndexByName& byName, const DropFile& file,
                    const FolderWriter& inbox, bool moveMode)
{
    auto it = byName.find(file.id.name);
    if (it != byName.end() && SameFile(*it->second, file.id)) {
        return it->second->pendingUid == 0 || inbox.HasUid(it->second->pendingUid);
    }
    // The old form: files older than its time were copied (copy mode only).
    return index.exists && !index.versioned && !moveMode &&
           FileTimeToUint64(file.created) < FileTimeToUint64(index.stamp);
}

// Whether the index lists exactly the maildrop files as they are, in their
// order and none with a UID pending: then every file counts as imported,
// none is to be deleted (move mode leaves none listed) and the index would
// be written as it stands, so the import would change nothing.
bool NothingToImport(const ImportIndex& index, const std::vector<DropFile>& files, bool moveMode)
{
    if (!index.exists || !index.versioned || (moveMode && !files.empty()) || files.size() != index.entries.size()) {
        return false;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!(index.entries[i] == files[i].id)) {
            return false;
        }
    }
    return true;
}

bool WriteIndex(const std::string& path, const std::vector<ImportIndexEntry>& entries)
{
    return PublishFile(path.c_str(), FormatImportIndex(entries), true, kMailboxFileMode) != FALSE;
}

BOOL ReadMaildropFile(int dirFd, const std::string& name, std::string* out)
{
    int fd = OpenFileNoFollowAt(dirFd, name.c_str(), O_RDONLY);
    if (fd < 0) {
        return FALSE;
    }
    out->clear();
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return FALSE;
        }
        out->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return TRUE;
}

bool MoveMode(const std::string& base)
{
    std::string offPop3;
    return g_imap4StoreSettings.pop3IsNotUsed || FindUserFile(base.c_str(), "$offpop3", &offPop3);
}

// Whether the maildrop, read without its lock, holds nothing to import:
// the test the import makes under the lock. An importer at work shows in
// it (its index names a UID pending, or lists other files than the
// maildrop holds), and one that has finished has published every message
// before writing its index; so "nothing" is never seen while another
// session's import still has messages to publish. The answer is kept in
// the listing cache, watched before the reads.
bool MaildropUpToDate(const std::string& base, int baseFd)
{
    UniqueFd own;
    if (baseFd < 0) {
        own.Reset(OpenDirectoryNoFollow(base.c_str()));
    }
    const int fd = baseFd >= 0 ? baseFd : own.Get();
    if (fd < 0) {
        return false;
    }
    std::string pattern = std::string("*.") + g_maildropSettings.mailExtension;
    const bool setting = g_imap4StoreSettings.pop3IsNotUsed;
    auto value = CachedListing(ListingKind::Maildrop, base, pattern, fd,
                               [&base, setting](int dirFd, const ChildWatch&) -> std::shared_ptr<const void> {
                                   ImportIndex index;
                                   ReadImportIndex(base + kImportIndexName, &index);
                                   if (!NothingToImport(index, ListMaildrop(dirFd, false), MoveMode(base))) {
                                       return nullptr; // not kept: the import has work
                                   }
                                   return std::make_shared<const bool>(setting);
                               });
    // The answer holds for the setting it was found with.
    return value && *static_cast<const bool*>(value.get()) == setting;
}

struct LockHolder {
    MaildropLock* lock;
    ~LockHolder() { UnLockMailDirectoryImap(lock); }
};

struct FdHolder {
    int fd;
    ~FdHolder()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

int ImportInboxMessages(IMAP4_SESSION* session) { return ImportInboxMessages(session, -1); }

int ImportInboxMessages(IMAP4_SESSION* session, int baseFd)
{
    if (MaildropUpToDate(session->szBaseDir, baseFd)) {
        return 0;
    }
    LockFailure failure = LockFailure::None;
    MaildropLock* lock = LockMailDirectoryImap(session->szUser.c_str(), &failure);
    if (!lock) {
        return -1;
    }
    LockHolder holder{lock};
    const std::string& base = session->szBaseDir;
    const bool moveMode = MoveMode(base);

    std::string indexPath = base + kImportIndexName;
    ImportIndex index;
    ReadImportIndex(indexPath, &index);
    PrintTime(kImportIndexName, index.stamp);

    FdHolder maildrop{OpenDirectoryNoFollow(base.c_str())};
    const int dirFd = maildrop.fd;
    if (dirFd < 0) {
        return 0;
    }
    std::vector<DropFile> files = ListMaildrop(dirFd, true);
    if (NothingToImport(index, files, moveMode)) {
        return 0; // the INBOX is not even opened
    }
    FolderWriter inbox;
    if (!inbox.Open(session->szFolder)) {
        return 0;
    }
    RemoveTemporaries(inbox.Fd());
    IndexByName byName;
    for (const ImportIndexEntry& e : index.entries) {
        byName.emplace(e.name, &e);
    }

    // Phase 1: what is new, with its UID recorded before anything moves.
    std::vector<ImportIndexEntry> record;
    bool anyNew = false;
    for (DropFile& f : files) {
        f.done = ImportedBefore(index, byName, f, inbox, moveMode);
    }
    for (DropFile& f : files) {
        if (!f.done) {
            f.uid = inbox.ReserveUid();
            anyNew = true;
        }
        ImportIndexEntry e = f.id;
        e.pendingUid = f.uid;
        record.push_back(std::move(e));
    }
    // The uid file moves past the reserved UIDs first, so that no other
    // writer takes one of them while the record names it.
    if (anyNew && (!inbox.Flush() || !WriteIndex(indexPath, record))) {
        session->nUidNext = inbox.UidNext();
        return 0; // nothing may go in unrecorded; the UIDs are used up
    }

    // Phase 2: publish; in move mode every imported file then goes.
    int imported = 0;
    std::vector<ImportIndexEntry> final;
    std::string content;
    for (DropFile& f : files) {
        std::string source = base + f.id.name;
        bool listed = f.done;
        if (!f.done) {
            std::string target = session->szFolder + "/" + FolderMessageName(f.uid, kNewMessageFlags);
            MaildropConsole(moveMode ? "MoveFile(%s -> %s);\n" : "CopyFile(%s -> %s);\n", source.c_str(),
                            target.c_str());
            std::uint32_t uid = 0;
            if (ReadMaildropFile(dirFd, f.id.name, &content) &&
                inbox.AddReserved(f.uid, FolderFormOfMaildropFile(content), kNewMessageFlags, &f.lastWrite, &uid)) {
                ++imported;
                listed = true;
            }
        }
        if (listed && moveMode && ::unlinkat(dirFd, f.id.name.c_str(), 0) == 0) {
            listed = false;
        }
        if (listed) {
            ImportIndexEntry e = f.id;
            final.push_back(std::move(e));
        }
    }
    session->nUidNext = inbox.UidNext();
    inbox.Close();
    if (!index.exists || !index.versioned || anyNew || final != index.entries) {
        WriteIndex(indexPath, final);
    }
    return imported;
}
