// SHA-256 as FIPS 180-4 defines it. The state is a plain struct in the
// caller's memory and no call allocates, takes a lock or touches errno, so a
// signal handler may hash with a state made ready before it runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovenlark {

struct sha256state {
    std::uint32_t h[8];
    std::uint64_t length;  // bytes hashed so far
    unsigned char block[64];
    std::size_t filled;  // bytes waiting in block
};

void sha256init(sha256state &s);
void sha256update(sha256state &s, const void *data, std::size_t size);
// The digest, 32 bytes; the state must be made ready again before reuse.
void sha256final(sha256state &s, unsigned char out[32]);
// The digest as 64 lowercase hex characters and a NUL.
void sha256hex(sha256state &s, char out[65]);

}  // namespace ovenlark
