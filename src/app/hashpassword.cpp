#include "app/hashpassword.h"

#include <crypt.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/asking.h"
#include "console/files.h"
#include "console/terminal.h"
#include "console/text.h"
#include "counter/settings.h"

namespace ovenlark {

namespace {

void wipe(std::optional<int> &n) {
    if (n) explicit_bzero(&*n, sizeof *n);
    n.reset();
}

int complain(const char *line, int status) {
    std::fprintf(stderr, "ovenlark: %s\n", line);
    return status;
}

int complain(const char *line, const char *why, int status) {
    std::fprintf(stderr, "ovenlark: %s: %s\n", line, why);
    return status;
}

// The configuration line for the number, hashed as "%d" shows it, as the
// login hashes what is typed there.
int printhash(int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", number);
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    auto data = std::make_unique<crypt_data>();  // zeroed, as crypt_r wants it
    const char *hash = nullptr;
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt))
        hash = crypt_rn(digits, salt, data.get(), sizeof *data);
    int error = errno;
    explicit_bzero(digits, sizeof digits);
    // crypt_rn fails with null, or a string starting with '*' elsewhere.
    if (!hash || std::strncmp(hash, "$y$", 3) != 0) {
        explicit_bzero(data.get(), sizeof *data);
        explicit_bzero(&number, sizeof number);
        return complain("cannot make the hash", std::strerror(error ? error : EINVAL), 2);
    }
    std::string line = std::string(hashkey) + " = " + hash + "\n";
    explicit_bzero(data.get(), sizeof *data);
    explicit_bzero(&number, sizeof number);
    // A closed pipe is a failed write, not a silent end: the signal paths
    // ignore SIGPIPE.
    if (!writeall(systemfiles(), 1, line.data(), line.size()))
        return complain("cannot write to standard output", std::strerror(errno), 3);
    return 0;
}

}  // namespace

int hashpassword() {
    // No core dump may hold the number.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (!standardfds()) return complain("standard output is closed", 3);
    std::string why;
    if (!openasking(why)) return complain("no terminal to read the password from: /dev/tty", why.c_str(), 2);
    entry first, second;
    std::optional<int> a, b;
    typed got = askhidden("New admin password (a whole number): ", first);
    if (got == typed::line) a = numberof(first);
    if (a) {
        got = askhidden("The same number again: ", second);
        if (got == typed::line) b = numberof(second);
    }
    int error = errno;
    first.wipe();
    second.wipe();
    closeasking();

    int status;
    if (got == typed::failed)
        status = complain("cannot read the terminal", std::strerror(error), 2);
    else if (got == typed::ended)
        status = complain("no password was typed", 2);
    else if (!a || !b)
        status = complain("the password is not a whole number in the signed 32-bit range", 2);
    else if (*a != *b)
        status = complain("the two numbers differ", 2);
    else
        status = printhash(*a);
    wipe(a);
    wipe(b);
    return status;
}

}  // namespace ovenlark
