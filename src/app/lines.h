// A file's lines, read in chunks from where its descriptor stands, each
// bounded in length: for the commands that read a journal through.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace ovenlark {

// Longer than any row the till writes; a longer line is read no further
// and counts as one that cannot be read, so memory stays bounded.
inline constexpr std::size_t longestline = 1 << 16;

// The file's lines, read in chunks.
struct linesource {
    int fd;
    char chunk[64 * 1024];
    std::size_t at = 0, filled = 0;
    int error = 0;

    // The next line without its line end; false at the end of the file.
    // ended tells whether it had one, overlong whether it was cut.
    bool next(std::string &line, bool &ended, bool &overlong) {
        line.clear();
        ended = overlong = false;
        bool any = false;
        for (;;) {
            if (at == filled) {
                ssize_t n = read(fd, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    if (n < 0) error = errno;
                    return any;
                }
                at = 0;
                filled = static_cast<std::size_t>(n);
            }
            any = true;
            const char *start = chunk + at;
            const void *nl = std::memchr(start, '\n', filled - at);
            std::size_t take =
                nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - start) : filled - at;
            std::size_t room = longestline - std::min(line.size(), longestline);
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
