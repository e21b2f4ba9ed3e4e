// The real file calls with one of them changed, for the tests that make
// a single durable step fail.
#pragma once

#include <cerrno>

#include "console/files.h"

namespace ovenlark::testing {

// The real calls, with the one member replaced.
template <class Call>
filecalls with(Call filecalls::*member, Call fake) {
    filecalls fs = systemfiles();
    fs.*member = fake;
    return fs;
}

// A call that fails with the error, whatever it is given.
template <int error, class... Args>
int fails(Args...) {
    errno = error;
    return -1;
}
template <int error>
ssize_t writefails(int, const void *, size_t) {
    errno = error;
    return -1;
}

}  // namespace ovenlark::testing
