// Directory listings of the spool (see dirfiles.h).
#include "delivery/spool/dirfiles.h"

#include "platform/files/files.h"

std::vector<std::string> MatchingFiles(const std::string& dir, const char* pattern)
{
    std::vector<std::string> names;
    std::vector<FileEntry> entries;
    if (ListDirectory(dir.c_str(), pattern, &entries)) {
        for (const FileEntry& e : entries) {
            if (e.attributes == FILE_ATTRIBUTE_NORMAL) {
                names.push_back(e.name);
            }
        }
    }
    return names;
}

std::vector<std::string> Subdirectories(const std::string& dir)
{
    std::vector<std::string> names;
    std::vector<FileEntry> entries;
    if (ListDirectory(dir.c_str(), nullptr, &entries)) {
        for (const FileEntry& e : entries) {
            if ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) && !(e.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                names.push_back(e.name);
            }
        }
    }
    return names;
}
