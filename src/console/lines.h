// A file's lines, read in chunks from its start with pread through the file
// calls (so that a test can fail any read), each bounded in length: for the
// journal's reader, which never moves the descriptor's offset that the till
// appends at.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "console/files.h"

namespace ovenlark {

// The file's lines, read in chunks. A line longer than longest is read no
// further and counts as one that cannot be read, so memory stays bounded.
struct linereader {
    int fd = -1;
    const filecalls *fs = &systemfiles();
    std::size_t longest = 1 << 16;
    off_t offset = 0;
    char chunk[64 * 1024];
    std::size_t at = 0, filled = 0;
    int error = 0;

    // The next line without its line end; false at the end of the file.
    // ended tells whether it had one, overlong whether it was cut.
    bool next(std::string &line, bool &ended, bool &overlong) {
        line.clear();
        ended = overlong = false;
        // A read that failed ends the reading: what comes after is unknown.
        if (error) return false;
        bool any = false;
        for (;;) {
            if (at == filled) {
                ssize_t n = fs->pread(fd, chunk, sizeof chunk, offset);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    if (n < 0) error = errno;
                    return any;
                }
                offset += n;
                at = 0;
                filled = static_cast<std::size_t>(n);
            }
            any = true;
            const char *start = chunk + at;
            const void *nl = std::memchr(start, '\n', filled - at);
            std::size_t take =
                nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - start) : filled - at;
            std::size_t room = longest - std::min(line.size(), longest);
            if (take > room) overlong = true;
            line.append(start, std::min(take, room));
            at += take;
            if (nl) {
                ++at;
                ended = true;
                return true;
            }
        }
    }
};

}  // namespace ovenlark
