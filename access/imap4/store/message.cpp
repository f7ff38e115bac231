// FolderMessage names, the folder scan, the counts and UIDVALIDITY.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <set>

#include "access/imap4/store/dircache.h"
#include "access/imap4/store/store.h"
#include "platform/base/asciicase.h"
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

std::string FolderMessageName(std::uint32_t uid, const FolderFlags& flags)
{
    char name[32];
    std::snprintf(name, sizeof name, "%010u-%c%c%c%c%c%c.MSG", uid, flags.recent ? '1' : '0',
                  flags.answered ? '1' : '0', flags.flagged ? '1' : '0', flags.deleted ? '1' : '0',
                  flags.seen ? '1' : '0', flags.draft ? '1' : '0');
    return name;
}

bool ParseFolderMessageName(std::string_view name, std::uint32_t* uid, FolderFlags* flags)
{
    if (name.size() != kFolderMessageNameLength || name[10] != '-' || !EqualsNoCase(name.substr(17), ".MSG")) {
        return false;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(name[i] - '0');
    }
    if (value == 0 || value > 0xFFFFFFFFu) {
        return false;
    }
    bool bits[6];
    for (std::size_t i = 0; i < 6; ++i) {
        char c = name[11 + i];
        if (c != '0' && c != '1') {
            return false;
        }
        bits[i] = c == '1';
    }
    *uid = static_cast<std::uint32_t>(value);
    *flags = FolderFlags{bits[0], bits[1], bits[2], bits[3], bits[4], bits[5]};
    return true;
}

namespace {

// One listing of the folder's message files, in the names' order.
bool ListOnce(const std::string& folder, std::vector<FolderEntry>* out)
{
    out->clear();
    std::vector<FileEntry> files;
    if (!ListDirectory(folder.c_str(), "*-??????.MSG", &files)) {
        return false;
    }
    out->reserve(files.size());
    for (FileEntry& file : files) {
        FolderEntry entry;
        if (file.attributes != FILE_ATTRIBUTE_NORMAL || file.name.front() == '.' ||
            !ParseFolderMessageName(file.name, &entry.uid, &entry.flags)) {
            continue;
        }
        entry.name = std::move(file.name);
        entry.size = file.size;
        entry.lastWrite = file.lastWriteTime;
        out->push_back(std::move(entry));
    }
    return true;
}

// The folder's change time (a rename sets it), 0 when unknown.
std::int64_t ChangeTime(const std::string& folder)
{
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 ? st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec : 0;
}

std::int64_t ChangeTimeAt(int dirFd)
{
    struct stat st;
    return ::fstat(dirFd, &st) == 0 ? st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec : 0;
}

// Whether nothing renamed a file while the folder was listed: its change
// time stayed, and lies further back than the file system clock's tick
// (an earlier change in the same tick would not show).
bool Unchanged(std::int64_t before, std::int64_t after)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t nowNs = now.tv_sec * 1000000000LL + now.tv_nsec;
    return before != 0 && before == after && nowNs - after > 50000000LL;
}

constexpr char kMessagePattern[] = "*-??????.MSG";

// The names and types alone, as the read of the directory open as `dirFd`
// gives them, unsorted: the very directory the listing cache watches.
bool ListNamesOnce(int dirFd, std::vector<FolderEntry>* out)
{
    out->clear();
    DIR* d = ReadDirectoryAt(dirFd);
    if (!d) {
        return false;
    }
    while (dirent* de = ::readdir(d)) {
        FolderEntry entry;
        if (de->d_name[0] == '.' || !WildcardMatch(kMessagePattern, de->d_name) ||
            !ParseFolderMessageName(de->d_name, &entry.uid, &entry.flags) || EntryType(dirFd, de) != DT_REG) {
            continue;
        }
        entry.name = de->d_name;
        out->push_back(std::move(entry));
    }
    ::closedir(d);
    return true;
}

constexpr int kScanRounds = 4;

// A listing made while another session renames a file (a flag change)
// may miss that message or show it twice. So while the folder changes it
// is listed again, up to kScanRounds times, and each UID is taken with the
// names of the latest listing that has it: a message renamed meanwhile is
// never taken for gone, and one deleted meanwhile is at worst seen once
// more. Each listing's entries stay together in their order; unsorted.
bool ListWhileStill(const std::function<std::int64_t()>& changeTime,
                    const std::function<bool(std::vector<FolderEntry>*)>& list, std::vector<FolderEntry>* out)
{
    std::vector<std::vector<FolderEntry>> rounds;
    for (int round = 0; round < kScanRounds; ++round) {
        std::int64_t before = changeTime();
        rounds.emplace_back();
        if (!list(&rounds.back())) {
            if (round == 0) {
                out->clear();
                return false;
            }
            rounds.pop_back();
            break;
        }
        if (Unchanged(before, changeTime())) {
            rounds.erase(rounds.begin(), rounds.end() - 1);
            break;
        }
    }
    out->clear();
    std::set<std::uint32_t> taken;
    for (auto round = rounds.rbegin(); round != rounds.rend(); ++round) {
        std::set<std::uint32_t> here;
        for (FolderEntry& entry : *round) {
            if (!taken.count(entry.uid)) {
                here.insert(entry.uid);
                out->push_back(std::move(entry));
            }
        }
        taken.insert(here.begin(), here.end());
    }
    return true;
}

} // namespace

bool ScanFolder(const std::string& folder, std::vector<FolderEntry>* out)
{
    if (!ListWhileStill([&folder] { return ChangeTime(folder); },
                        [&folder](std::vector<FolderEntry>* round) { return ListOnce(folder, round); }, out)) {
        return false;
    }
    // Within one listing the order is the names' order; two files of one
    // UID (left by a writer outside the store) keep it, the first one wins
    // look-ups.
    std::stable_sort(out->begin(), out->end(),
                     [](const FolderEntry& a, const FolderEntry& b) { return a.uid < b.uid; });
    return true;
}

namespace {

// The fill of the listing cache: the folder read through the descriptor.
std::shared_ptr<const void> ReadFolderNames(int dirFd)
{
    auto out = std::make_shared<FolderListing>();
    std::vector<FolderEntry>& entries = out->entries;
    if (!ListWhileStill([dirFd] { return ChangeTimeAt(dirFd); },
                        [dirFd](std::vector<FolderEntry>* round) { return ListNamesOnce(dirFd, round); }, &entries)) {
        return nullptr;
    }
    // ScanFolder's order in one sort: by UID, two files of one UID in the
    // listing's name order.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return a.uid != b.uid ? a.uid < b.uid : FoldedNameLess(a.name, b.name);
    });
    out->uids.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FolderEntry& e = entries[i];
        if (out->uids.empty() || out->uids.back() != e.uid) {
            out->uids.push_back(e.uid);
        }
        out->recent += e.flags.recent ? 1 : 0;
        if (!e.flags.seen) {
            ++out->unseen;
            if (out->firstUnseen == 0) {
                out->firstUnseen = i + 1;
            }
        }
    }
    out->highest = entries.empty() ? 0 : entries.back().uid;
    return out;
}

} // namespace

FolderSnapshot ScanFolderSnapshotAt(const std::string& folder, int folderFd)
{
    auto value = CachedListing(ListingKind::FolderScan, folder, kMessagePattern, folderFd,
                               [](int dirFd, const ChildWatch&) { return ReadFolderNames(dirFd); });
    return std::static_pointer_cast<const FolderListing>(value);
}

FolderSnapshot ScanFolderSnapshot(const std::string& folder)
{
    int fd = OpenDirectoryPath(folder.c_str());
    if (fd < 0) {
        return nullptr;
    }
    FolderSnapshot snapshot = ScanFolderSnapshotAt(folder, fd);
    ::close(fd);
    return snapshot;
}

bool ScanFolderNames(const std::string& folder, std::vector<FolderEntry>* out)
{
    FolderSnapshot snapshot = ScanFolderSnapshot(folder);
    if (!snapshot) {
        out->clear();
        return false;
    }
    *out = snapshot->entries;
    return true;
}

const FolderEntry* FindEntryByUid(const std::vector<FolderEntry>& entries, std::uint32_t uid)
{
    auto it = std::lower_bound(entries.begin(), entries.end(), uid,
                               [](const FolderEntry& e, std::uint32_t u) { return e.uid < u; });
    return it != entries.end() && it->uid == uid ? &*it : nullptr;
}

void CountEntries(const std::vector<FolderEntry>& entries, IMAP4_SESSION* session)
{
    session->nExists = 0;
    session->nRecent = 0;
    session->nUnseen = 0;
    for (const FolderEntry& entry : entries) {
        ++session->nExists;
        if (entry.flags.recent) {
            ++session->nRecent;
        }
        if (!entry.flags.seen) {
            ++session->nUnseen;
        }
    }
}

void CountMessages(IMAP4_SESSION* session)
{
    FolderSnapshot snapshot = ScanFolderSnapshot(session->szFolder);
    CountEntries(snapshot ? snapshot->entries : std::vector<FolderEntry>{}, session);
}

int GetUidValidityAt(IMAP4_SESSION* session, int folderFd)
{
    struct stat st;
    FILETIME created{};
    if (::fstat(folderFd, &st) != 0 || !S_ISDIR(st.st_mode) || !GetFileTimesFd(folderFd, &created, nullptr, nullptr)) {
        return 0;
    }
    std::uint32_t low = static_cast<std::uint32_t>(FileTimeToUint64(created) & 0xFFFFFFFFu);
    session->nUidValidity = low == 0 ? 1 : low;
    return 1;
}

int GetUidValidity(IMAP4_SESSION* session)
{
    DWORD attributes = GetFileAttributes(session->szFolder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return 0;
    }
    FILETIME created{};
    if (!GetFileTimes(session->szFolder.c_str(), &created, nullptr, nullptr)) {
        return 0;
    }
    std::uint32_t low = static_cast<std::uint32_t>(FileTimeToUint64(created) & 0xFFFFFFFFu);
    session->nUidValidity = low == 0 ? 1 : low;
    return 1;
}
