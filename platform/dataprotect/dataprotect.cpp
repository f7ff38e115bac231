// Protect and unprotect with the machine key (XSalsa20-Poly1305 secretbox,
// a fresh random nonce per blob).
#include "platform/dataprotect/dataprotect.h"

#include "platform/base/lasterror.h"
#include "platform/dataprotect/machinekey.h"

#include <algorithm>
#include <mutex>
#include <sodium.h>

namespace {

constexpr char kMagic[] = "ZOVDP1"; // stored with its NUL: 7 bytes
constexpr size_t kMagicSize = sizeof kMagic;
// 7 + 24 = 31, the offset at which the tag and then the ciphertext begin.
constexpr size_t kHeaderSize = kMagicSize + crypto_secretbox_NONCEBYTES;

// Initializes libsodium once per process and remembers the result, so a failure is permanent. The
// last error belongs to the calling thread and is therefore set on each failing call, outside the
// call_once.
bool SodiumReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    if (!ready) {
        SetLastError(ERROR_INVALID_FUNCTION);
    }
    return ready;
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

} // namespace

bool IsProtectedBlob(std::string_view value)
{
    // The explicit length keeps the NUL in the comparison: the six characters "ZOVDP1" alone are
    // not a blob.
    return value.size() >= kMagicSize && value.compare(0, kMagicSize, std::string_view(kMagic, kMagicSize)) == 0;
}

BOOL ProtectData(const std::string& plain, std::string& blob)
{
    if (!SodiumReady()) {
        return FALSE;
    }
    MachineKey key;
    if (!LoadMachineKey(key, true)) {
        return FALSE;
    }
    // The text "secret" gives 31 + 16 + 6 = 53 bytes.
    std::string out(kHeaderSize + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    std::copy(kMagic, kMagic + kMagicSize, p);
    unsigned char* nonce = p + kMagicSize;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(p + kHeaderSize, Bytes(plain), plain.size(), nonce, key.data());
    sodium_memzero(key.data(), key.size());
    // The result is handed over only here, so a failure leaves the caller's `blob` as it was.
    blob = std::move(out);
    return TRUE;
}

BOOL UnprotectData(const std::string& blob, std::string& plain)
{
    // The length check also keeps the subtractions below from wrapping. The shortest valid blob
    // has 47 bytes and holds an empty text.
    if (!IsProtectedBlob(blob) || blob.size() < kHeaderSize + crypto_secretbox_MACBYTES) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (!SodiumReady()) {
        return FALSE;
    }
    MachineKey key;
    // No key is created here: a fresh one could not open an existing blob.
    if (!LoadMachineKey(key, false)) {
        return FALSE;
    }
    const unsigned char* p = Bytes(blob);
    size_t cipherSize = blob.size() - kHeaderSize;
    std::string out(cipherSize - crypto_secretbox_MACBYTES, '\0');
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), p + kHeaderSize, cipherSize,
                                        p + kMagicSize, key.data());
    // Wiped before the result is examined, so both outcomes leave no key on the stack.
    sodium_memzero(key.data(), key.size());
    if (rc != 0) {
        sodium_memzero(out.data(), out.size());
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    plain = std::move(out);
    return TRUE;
}
