// Creation and reading of the machine key.
#include "platform/dataprotect/machinekey.h"

#include "platform/base/lasterror.h"
#include "platform/base/root.h"
#include "platform/dataprotect/dataprotect.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string KeyPath() { return ZovPath("etc/zov/machine.key"); }

bool ReadKey(const std::string& path, MachineKey& key)
{
    // O_NOFOLLOW refuses a symbolic link as the key file itself; links in the directories above
    // are still followed.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    // One byte more than a key, to notice a file that is not one.
    unsigned char buf[crypto_secretbox_KEYBYTES + 1];
    size_t got = 0;
    // A single read may return less than asked for. The loop runs to end of file or to 33 bytes,
    // and exactly 32 make a key.
    while (got < sizeof buf) {
        ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != key.size()) {
        sodium_memzero(buf, sizeof buf);
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    std::copy(buf, buf + key.size(), key.begin());
    sodium_memzero(buf, sizeof buf);
    return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    // write may take only part of the data, so the pointer and the remaining size advance by what
    // it accepted.
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Makes a new key file unless one appears first; true when a key file
// exists afterwards.
bool CreateKey(const std::string& path)
{
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        SetLastError(WinErrorFromErrno(ec.value()));
        return false;
    }
    std::string temp;
    int fd = -1;
    // Only a name collision is worth another random name; a different error ends the loop with
    // errno intact for the report below.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = (dir / (".machine.key." + std::to_string(getpid()) + "." + std::to_string(randombytes_random()))).string();
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    MachineKey fresh;
    randombytes_buf(fresh.data(), fresh.size());
    // The umask can clear bits of the mode given to open, hence fchmod. The fsync must come before
    // the link, or after a crash the final name could lead to incomplete data.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, fresh.data(), fresh.size()) && fsync(fd) == 0;
    // Saved at once, because close and the calls after it may change errno.
    int err = errno;
    sodium_memzero(fresh.data(), fresh.size());
    close(fd);
    // Unlike rename, link never replaces an existing file. EEXIST means another process or thread
    // was first, which counts as success: the caller then reads that key.
    if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        ok = false;
        err = errno;
    }
    // Runs on success and failure alike; after a successful link the key remains under its final
    // name only.
    unlink(temp.c_str());
    if (!ok) {
        SetLastError(WinErrorFromErrno(err));
        return false;
    }
    // Syncing the directory makes the new name itself durable. This is best effort: the key is
    // usable even when it fails.
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

} // namespace

bool LoadMachineKey(MachineKey& key, bool create)
{
    const std::string path = KeyPath();
    if (ReadKey(path, key)) {
        return true;
    }
    // Depends on the last error ReadKey has just set, so no call may come between. A file that is
    // unreadable or of the wrong size is never replaced, since a new key would make every existing
    // blob unreadable.
    if (!create || GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    // Whoever links first wins; everyone then reads the winner's key.
    return CreateKey(path) && ReadKey(path, key);
}
