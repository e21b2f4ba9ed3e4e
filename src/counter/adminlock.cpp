#include "counter/adminlock.h"

#include <crypt.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace ovenlark {

namespace {

// crypt fails with null, or a string that starts with '*'.
bool failed(const char *got) { return !got || got[0] == '*'; }

// Whether memory is short: a mapping of more than the costs people choose
// need (16 MiB for the usual yescrypt) cannot be had. Nothing is touched.
bool memoryshort() {
    const std::size_t probe = std::size_t{64} << 20;
    void *p = mmap(nullptr, probe, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return true;
    munmap(p, probe);
    return false;
}

}  // namespace

hashcheck checkhash(const std::string &hash) {
    const char *prefixes[] = {"$y$", "$6$", "$5$"};
    bool known = false;
    for (const char *p : prefixes) known = known || hash.compare(0, 3, p) == 0;
    // A SHA-256 hash with the default rounds is legacy, and still checked.
    int form = known ? crypt_checksalt(hash.c_str()) : CRYPT_SALT_INVALID;
    if (form != CRYPT_SALT_OK && form != CRYPT_SALT_METHOD_LEGACY) return hashcheck::unknown;
    // crypt quietly reads many strings as some old salt, so a result proves
    // nothing; one of the same kind and length does.
    auto data = std::make_unique<crypt_data>();  // zeroed, as crypt_r wants it
    const char *again = crypt_r("", hash.c_str(), data.get());
    hashcheck got =
        failed(again) && memoryshort() ? hashcheck::nomemory
        : !failed(again) && std::strncmp(again, hash.c_str(), 3) == 0 && std::strlen(again) == hash.size()
            ? hashcheck::usable
            : hashcheck::unknown;
    explicit_bzero(data.get(), sizeof *data);
    return got;
}

bool hashusable(const std::string &hash) { return checkhash(hash) == hashcheck::usable; }

unlock tryhash(const std::string &hash, int typed) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", typed);
    auto data = std::make_unique<crypt_data>();  // zeroed, as crypt_r wants it
    const char *got = crypt_r(text, hash.c_str(), data.get());
    // The hash was found usable: failing now, it wanted memory.
    bool nomemory = failed(got);
    bool same = false;
    if (!nomemory && std::strlen(got) == hash.size()) {
        // Compared in full whatever the first difference.
        unsigned char diff = 0;
        for (std::size_t i = 0; i < hash.size(); ++i) diff |= static_cast<unsigned char>(got[i] ^ hash[i]);
        same = diff == 0;
    }
    explicit_bzero(text, sizeof text);
    explicit_bzero(data.get(), sizeof *data);
    return same ? unlock::open : nomemory ? unlock::nomemory : unlock::shut;
}

bool hashopens(const std::string &hash, int typed) { return tryhash(hash, typed) == unlock::open; }

unlock tryopen(const adminlock &lock, int typed) {
    if (lock.password && typed == *lock.password) return unlock::open;
    return lock.hash.empty() ? unlock::shut : tryhash(lock.hash, typed);
}

bool opens(const adminlock &lock, int typed) { return tryopen(lock, typed) == unlock::open; }

bool locked(const adminlock &lock) { return !lock.password && lock.hash.empty(); }

void forgethash(adminlock &lock) {
    explicit_bzero(lock.hash.data(), lock.hash.size());
    lock.hash.clear();
}

}  // namespace ovenlark
