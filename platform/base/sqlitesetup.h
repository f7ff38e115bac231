// SQLite's process-wide set-up, shared by the registry hives and the
// account store: made once, before either opens its first database.
#pragma once
#include <sqlite3.h>

#include <mutex>

// Memory statistics off: with them SQLite takes one global mutex around
// every allocation, and a burst of logons (each reading the account store
// on its own thread) then waits on that mutex instead of running. No bulk
// page-cache block per connection: at 88 KiB it is a mapping of its own
// in a server that maps large blocks, and mapping and unmapping one on
// every logon serialises a burst of logons on the process's memory map;
// pages are allocated one by one instead. A call after SQLite has started
// is refused by SQLite and changes nothing.
inline void SetUpSqliteOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    });
}
