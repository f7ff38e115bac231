// The object behind an HKEY of the registry and the path walk shared by the
// calls that open, create and delete keys.
#pragma once
#include "platform/registry/hive.h"
#include "platform/registry/registry.h"

#include <string>
#include <string_view>
#include <vector>

struct RegKeyHandle {
    struct LocalMachineTag {};
    RegKeyHandle() = default;
    // HKEY_LOCAL_MACHINE, constant-initialized so static constructors of
    // other files may use it.
    constexpr explicit RegKeyHandle(LocalMachineTag) : root(true), access(KEY_ALL_ACCESS) {}
    // Only reads its members, as threads may still use HKEY_LOCAL_MACHINE
    // while the process exits.
    ~RegKeyHandle() { delete upath_; }
    RegKeyHandle(const RegKeyHandle&) = delete;
    RegKeyHandle& operator=(const RegKeyHandle&) = delete;

    static constexpr std::uint32_t kMagic = 0x5a4b4559;
    std::uint32_t magic = kMagic;
    bool root = false;  // HKEY_LOCAL_MACHINE, outside every hive
    HiveKind kind = HiveKind::System;
    std::int64_t id = 0;  // row of the key in its hive
    REGSAM access = 0;

    // Upper-case path below HKEY_LOCAL_MACHINE ("" for it). Kept behind a
    // pointer: not every standard library's std::string can be constant-
    // initialized.
    const std::string& UpperPath() const
    {
        static const std::string* none = new std::string;
        return upath_ ? *upath_ : *none;
    }
    void SetUpperPath(std::string path)
    {
        delete upath_;
        upath_ = new std::string(std::move(path));
    }

    // Sorted subkey names, valid while `stamp` matches the hive. Names
    // before `first` were deleted through this handle. Guarded by the
    // hive's lock.
    bool cached = false;
    HiveStamp stamp;
    std::vector<std::string> subkeys;
    size_t first = 0;

private:
    const std::string* upath_ = nullptr;
};

// Where a path walk ended.
struct RegTarget {
    bool root = true;
    HiveKind kind = HiveKind::System;
    std::int64_t id = 0;
    std::string upath;
};

// The handle behind `key`, or nullptr when it is not one.
RegKeyHandle* RegHandleOf(HKEY key);

// Walks `parts` from `from`. With `create`, missing levels are made (each
// hive's part in one transaction) and `created` tells whether the last one
// was new. Errors: 2, 5, 1018.
LONG RegWalk(RegKeyHandle* from, const std::vector<std::string>& parts, bool create, RegTarget* out,
             bool* created);

// Upper-case path of the key that holds the Lists mount.
const std::string& ListsParentUpper();

// The checks every value read starts with: `key` a valid handle with
// KEY_QUERY_VALUE and a size for any buffer. For a key below
// HKEY_LOCAL_MACHINE, `h` and `hive` receive it and its hive; for
// HKEY_LOCAL_MACHINE itself the answer is `atRoot`.
LONG RegBeginValueRead(HKEY key, const BYTE* data, const DWORD* dataSize, LONG atRoot, RegKeyHandle** h,
                       Hive** hive);
// Copies a value's bytes into `data` when given and puts their size in
// `dataSize`; ERROR_MORE_DATA, with nothing copied, when `data` is too small.
LONG RegCopyValueData(std::string_view bytes, BYTE* data, DWORD* dataSize);

// Row helpers, called inside a transaction of the hive.
bool RegKeyExists(Hive* hive, std::int64_t id);
void RegTouchKey(Hive* hive, std::int64_t id);
