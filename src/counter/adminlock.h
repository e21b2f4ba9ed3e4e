// What opens the admin panel: a plain number, a crypt(3) hash, or nothing.
#pragma once

#include <optional>
#include <string>

namespace ovenlark {

struct adminlock {
    std::optional<int> password;
    std::string hash;  // a crypt(3) string, or empty; checked when set
};

// What checking a hash came to. yescrypt needs memory, and crypt fails
// alike for want of it and for a bad hash: a well-formed hash that fails
// while memory is short is taken as short of memory.
enum class hashcheck { usable, unknown, nomemory };
hashcheck checkhash(const std::string &hash);
// Whether the hash is a yescrypt, SHA-512 or SHA-256 crypt(3) string that
// the system's crypt can check.
bool hashusable(const std::string &hash);

// What a number typed at the login comes to.
enum class unlock { open, shut, nomemory };
// Whether the number typed, as "%d" shows it, matches a usable hash; a
// hash that could not be computed is short of memory.
unlock tryhash(const std::string &hash, int typed);
bool hashopens(const std::string &hash, int typed);

// Whether the number typed opens the lock, by its password or its hash.
unlock tryopen(const adminlock &lock, int typed);
bool opens(const adminlock &lock, int typed);
// Whether no password at all is set, so that nothing opens it.
bool locked(const adminlock &lock);
// Empties the hash, overwriting its bytes first.
void forgethash(adminlock &lock);

}  // namespace ovenlark
