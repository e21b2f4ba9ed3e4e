#include "adminlock.h"

#include <crypt.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace ovenlark {

bool hashusable(const std::string &hash) {
    const char *prefixes[] = {"$y$", "$6$", "$5$"};
    bool known = false;
    for (const char *p : prefixes) known = known || hash.compare(0, 3, p) == 0;
    if (!known) return false;
    // crypt quietly reads many strings as some old salt, so a result proves
    // nothing; one of the same kind and length does.
    auto data = std::make_unique<crypt_data>();  // zeroed, as crypt_r wants it
    const char *again = crypt_r("", hash.c_str(), data.get());
    bool usable = again && std::strncmp(again, hash.c_str(), 3) == 0 && std::strlen(again) == hash.size();
    explicit_bzero(data.get(), sizeof *data);
    return usable;
}

bool hashopens(const std::string &hash, int typed) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", typed);
    auto data = std::make_unique<crypt_data>();  // zeroed, as crypt_r wants it
    const char *got = crypt_r(text, hash.c_str(), data.get());
    bool same = false;
    if (got && std::strlen(got) == hash.size()) {
        // Compared in full whatever the first difference.
        unsigned char diff = 0;
        for (std::size_t i = 0; i < hash.size(); ++i) diff |= static_cast<unsigned char>(got[i] ^ hash[i]);
        same = diff == 0;
    }
    explicit_bzero(text, sizeof text);
    explicit_bzero(data.get(), sizeof *data);
    return same;
}

bool opens(const adminlock &lock, int typed) {
    return (lock.password && typed == *lock.password) || (!lock.hash.empty() && hashopens(lock.hash, typed));
}

bool locked(const adminlock &lock) { return !lock.password && lock.hash.empty(); }

void forgethash(adminlock &lock) {
    explicit_bzero(lock.hash.data(), lock.hash.size());
    lock.hash.clear();
}

}  // namespace ovenlark
