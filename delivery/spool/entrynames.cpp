// Entry names, suffixes and the names of derived entries.
#include "delivery/spool/entrynames.h"

#include "platform/files/files.h"

#include <cstdio>
#include <vector>

namespace {
template <typename T>
std::string Format(const char* format, T value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}
} // namespace

EntryPaths MakeEntryPaths(const std::string& basePath)
{
    return EntryPaths{basePath + kMessageSuffix,  basePath + kWaitingSuffix, basePath + kClaimedSuffix,
                      basePath + kAcceptedSuffix, basePath + kRefusedSuffix, basePath + kWritingSuffix};
}

std::string EntryBaseName(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::string(name);
    }
    return std::string(name.substr(0, dot));
}

bool EntryFileExists(const std::string& dir, const std::string& base, const char* suffix, std::string* actual)
{
    std::string exact = base + suffix;
    std::string path = dir;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    if (GetFileAttributes((path + exact).c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (actual) {
            *actual = exact;
        }
        return true;
    }
    // Another spelling of the suffix: the listing matches the whole name
    // without case, so the base is checked again exactly.
    if (base.find_first_of("*?") != std::string::npos) {
        return false;
    }
    std::vector<FileEntry> entries;
    if (!ListDirectory(dir.c_str(), exact.c_str(), &entries)) {
        return false;
    }
    for (const FileEntry& entry : entries) {
        if (entry.name.size() == exact.size() && entry.name.compare(0, base.size(), base) == 0) {
            if (actual) {
                *actual = entry.name;
            }
            return true;
        }
    }
    return false;
}

std::string RetryGroupSuffix(int firstIndex) { return Format("-R%04d", firstIndex); }
std::string FailureReportSuffix(int index) { return Format("-E%03d", index); }
std::string PostmasterCopySuffix(int index) { return Format("-EP%03d", index); }
std::string ForwardSuffix(unsigned long number) { return Format("-T%03lu", number); }
std::string AutoReplySuffix(unsigned long number) { return Format("-Y%03lu", number); }
std::string ListReplySuffix(int number) { return Format("-L%03d", number); }
std::string ChunkSuffix(unsigned int number) { return Format("-M%08x", number); }
std::string TrimmedCopySuffix(unsigned long number) { return Format("-C%08lu", number); }

bool IsListChunkName(std::string_view entryName)
{
    return entryName.size() == 21 && entryName[11] == '-' && entryName[12] == 'M';
}

int IsValidDomainName(const std::string& domain)
{
    return domain.find_first_of("\\/:,;*?\"<>|") == std::string::npos ? 1 : 0;
}
