// Key path splitting and the mount table of the registry.
#include "platform/registry/keyname.h"

namespace {
// One row per hive. MountOf finds a row by kind, while MountAt and HiveOfPath compare a path with
// `upper`, so callers must fold the path to upper case first.
struct Mount {
    HiveKind kind;
    const char* file;
    const char* upper;
    const char* name;
};

// Longest prefix first, so HiveOfPath picks the deepest mount.
constexpr Mount kMounts[] = {
    {HiveKind::Lists, "lists.db", "SOFTWARE\\KAVRO\\NQT\\LISTS", "Lists"},
    {HiveKind::Software, "software.db", "SOFTWARE", "SOFTWARE"},
    {HiveKind::System, "system.db", "SYSTEM", "SYSTEM"},
};

const Mount& MountOf(HiveKind kind)
{
    for (const Mount& m : kMounts) {
        if (m.kind == kind) {
            return m;
        }
    }
    // Reached only for a kind without a row, so a new HiveKind needs its own entry above or it
    // silently resolves to the Lists mount.
    return kMounts[0];
}

} // namespace

LONG SplitKeyPath(const char* path, std::vector<std::string>* parts)
{
    parts->clear();
    if (!path || !*path) {
        return ERROR_SUCCESS;
    }
    std::string_view rest(path);
    if (rest.back() == '\\') {
        rest.remove_suffix(1);
        if (rest.empty()) {
            return ERROR_SUCCESS;
        }
    }
    while (true) {
        size_t cut = rest.find('\\');
        std::string_view part = rest.substr(0, cut);
        // Only one trailing separator was dropped, so "A\B\" gives A and B, while "\A", "A\\B" and
        // "A\\" each hold an empty part and fail. Clearing `parts` keeps a failed split from
        // leaving leading components behind.
        if (part.empty() || part.size() > kMaxKeyComponent) {
            parts->clear();
            return ERROR_INVALID_PARAMETER;
        }
        parts->emplace_back(part);
        if (cut == std::string_view::npos) {
            return ERROR_SUCCESS;
        }
        rest.remove_prefix(cut + 1);
    }
}

const char* HiveFileName(HiveKind kind)
{
    return MountOf(kind).file;
}

const char* HiveMountUpper(HiveKind kind)
{
    return MountOf(kind).upper;
}

const char* HiveMountName(HiveKind kind)
{
    return MountOf(kind).name;
}

bool MountAt(std::string_view upperPath, HiveKind* kind)
{
    for (const Mount& m : kMounts) {
        if (upperPath == m.upper) {
            *kind = m.kind;
            return true;
        }
    }
    return false;
}

bool HiveOfPath(std::string_view upperPath, HiveKind* kind)
{
    for (const Mount& m : kMounts) {
        std::string_view mount(m.upper);
        // The character after the prefix must be a separator: SOFTWAREX has X at index 8, so it is
        // not taken for a key of the SOFTWARE hive.
        if (upperPath.size() >= mount.size() && upperPath.substr(0, mount.size()) == mount &&
            (upperPath.size() == mount.size() || upperPath[mount.size()] == '\\')) {
            *kind = m.kind;
            return true;
        }
    }
    return false;
}
