#include "app/verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "console/lines.h"
#include "journal/format.h"

namespace ovenlark {

namespace {

// One line after the header, as read.
struct chainrow {
    long line = 0;  // the header is line 1
    std::string text;
    bool ended = false;  // it has its line end
    bool whole = false;  // every field there, with a seq and a 64-hex chain
    chainlink link;
    std::vector<std::string> fields;
};

// Whether the row is whole, with its link read. A row without quotes has
// its fields between its commas, and needs no splitting: the common case,
// read without making a string of each field.
bool linked(chainrow &r) {
    const std::string &t = r.text;
    if (t.find('"') != std::string::npos)
        return splitrow(t, r.fields, journalform::chained) && linkof(r.fields, r.link);
    std::size_t commas = static_cast<std::size_t>(std::count(t.begin(), t.end(), ','));
    if (commas + 1 != static_cast<std::size_t>(journalfields(journalform::chained))) return false;
    std::size_t last = t.rfind(','), before = t.rfind(',', last - 1);
    std::string_view chain(t.data() + last + 1, t.size() - last - 1);
    if (!chain.empty() && chain.back() == '\r') chain.remove_suffix(1);
    std::string_view seq(t.data() + before + 1, last - before - 1);
    // A chain of 64 characters that are not all hex digits matches no
    // digest: the comparison tells it, as an altered row.
    if (chain.size() != 64 || seq.empty() || seq.size() > 18 || seq[0] < '1' || seq[0] > '9') return false;
    long long n = 0;
    for (char ch : seq) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + (ch - '0');
    }
    r.link.seq = n;
    std::memcpy(r.link.chain, chain.data(), 64);
    r.link.chain[64] = '\0';
    return true;
}

// Whether the line could be what a power cut left of a row: its first
// bytes, as far as they go, are a row's time. A line that is no row's start
// (an empty one, a stray text) is no tear but an edit.
bool rowstart(std::string_view t) { return !t.empty() && stampstart(t); }

bool readrow(linereader &src, chainrow &r, long line) {
    bool overlong;
    if (!src.next(r.text, r.ended, overlong)) return false;
    r.line = line;
    r.whole = !overlong && linked(r);
    return true;
}

// Whether the row's chain follows from the one before: the digest of that
// chain and the row's bytes up to and including the comma before its own.
bool follows(const chainlink &prev, const chainrow &r) {
    std::size_t comma = r.text.rfind(',');
    char computed[65];
    chainof(prev.chain, r.text.data(), comma + 1, computed);
    return std::memcmp(computed, r.link.chain, 64) == 0;
}

// The --head text: SEQ, a whole number from 1, then ':' and 16 to 64
// lowercase hex digits.
bool readhead(const char *text, long long &seq, std::string &hex) {
    std::string_view t(text);
    std::size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 18 || t[0] == '0') return false;
    seq = 0;
    for (std::size_t i = 0; i < colon; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        seq = seq * 10 + (t[i] - '0');
    }
    hex = std::string(t.substr(colon + 1));
    if (hex.size() < 16 || hex.size() > 64) return false;
    for (char ch : hex)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    return true;
}

// Whether the first line, read to the end of the file, is only the start
// of a header, NULs after it included: what a crash while a journal is made
// can leave.
bool headerstart(const std::string &line, bool ended) {
    if (ended) return false;
    std::size_t start = line.find('\0');
    if (start == std::string::npos) start = line.size();
    if (line.find_first_not_of('\0', start) != std::string::npos) return false;
    for (journalform form : {journalform::old, journalform::chained}) {
        std::string_view header = headerof(form);
        if (line.size() < header.size() && header.substr(0, start) == std::string_view(line).substr(0, start))
            return true;
    }
    return false;
}

std::string lineof(long line) { return "line " + std::to_string(line); }

}  // namespace

int verifyjournal(const std::string &path, const char *head, std::string &out, std::string &err) {
    out.clear();
    long long headseq = 0;
    std::string headhex;
    if (head && !readhead(head, headseq, headhex)) {
        // The till writes a seq without leading zeros, so "06" is no row's.
        bool zero = head[0] == '0' && head[1] >= '0' && head[1] <= '9';
        err = "ovenlark: --verify: --head " + std::string(head) +
              " is no head: " + (zero ? "a seq has no leading zero; " : "") +
              "give it as SEQ:HEX, the row's number from 1 and 16 to 64 lowercase hex digits";
        return 2;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        err = errno == ENOENT
                  ? "ovenlark: --verify: there is no journal at " + path
                  : "ovenlark: --verify: cannot open the journal " + path + ": " + std::strerror(errno);
        return 2;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        err = "ovenlark: --verify: the journal " + path + " is not a regular file";
        return 2;
    }
    auto src = std::make_unique<linereader>();
    src->fd = fd;
    const std::string cut = "the journal was rewritten or cut before row " + std::to_string(headseq) + "\n";
    std::string first;
    bool ended = false, overlong = false;
    bool any = src->next(first, ended, overlong);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    std::string_view chained = headerof(journalform::chained), old = headerof(journalform::old);
    bool norows = !any || (!overlong && headerstart(first, ended));
    if (!norows && ended && first == old.substr(0, old.size() - 1)) {
        close(fd);
        out = "no chain: made by an older version\n";
        if (!head) return 0;
        out += cut;
        return 1;
    }
    if (!norows && !(ended && first == chained.substr(0, chained.size() - 1))) {
        close(fd);
        err =
            src->error
                ? "ovenlark: --verify: cannot read the journal " + path + ": " + std::strerror(src->error)
                : "ovenlark: --verify: " + path + " is not a journal: its first line is no journal's header";
        return 2;
    }
    chainlink prev;
    std::string notes;
    bool headseen = false;
    // Each row is judged with the next one in view: a torn line the till
    // ended, or two rows swapped, show only by the row after them.
    chainrow rows[2];
    chainrow *cur = &rows[0], *next = &rows[1];
    long line = 2;
    bool have = !norows && readrow(*src, *cur, line++);
    std::string broken;
    while (have && broken.empty()) {
        bool more = readrow(*src, *next, line++);
        long long expected = prev.seq + 1;
        const chainrow &r = *cur;
        if (!r.whole) {
            if (!rowstart(r.text))
                broken = lineof(r.line) + ": torn\n";
            else if (!r.ended)
                notes += lineof(r.line) + ": torn by a power cut; not a break\n";
            else if (!more || (next->whole && next->link.seq == expected && follows(prev, *next)))
                notes += lineof(r.line) + ": torn by a power cut, ended by the till; not a break\n";
            else
                broken = lineof(r.line) + ": torn\n";
        } else if (r.link.seq == expected) {
            if (!follows(prev, r)) {
                broken = lineof(r.line) + ": altered, or the row before it was\n";
            } else {
                prev = r.link;
                if (head && prev.seq == headseq) {
                    headseen = true;
                    if (std::string_view(prev.chain).substr(0, headhex.size()) != headhex) broken = cut;
                }
            }
        } else if (r.link.seq < expected || (more && next->whole && next->link.seq == expected)) {
            // Gone back, or gone on while the row expected comes next.
            broken = lineof(r.line) + ": out of order\n";
        } else if (r.link.seq == expected + 1) {
            broken = "row " + std::to_string(expected) + " is missing before " + lineof(r.line) + "\n";
        } else {
            broken = "rows " + std::to_string(expected) + " to " + std::to_string(r.link.seq - 1) +
                     " are missing before " + lineof(r.line) + "\n";
        }
        std::swap(cur, next);
        have = more;
    }
    int error = src->error;
    close(fd);
    if (error) {
        err = "ovenlark: --verify: cannot read the journal " + path + ": " + std::strerror(error);
        return 2;
    }
    if (!broken.empty()) {
        out = broken;
        return 1;
    }
    // One verdict: "intact" only for a journal that passes.
    if (head && !headseen) {
        out = cut + notes;
        return 1;
    }
    if (prev.seq == 0)
        out = "intact: no rows yet\n";
    else
        out = "intact: rows 1 to " + std::to_string(prev.seq) + ", head " + std::to_string(prev.seq) + ":" +
              std::string(prev.chain, 16) + "\n";
    out += notes;
    return 0;
}

int verifyrun(commandline &cl) {
    std::string err, out;
    std::string path = onejournal(cl, "--verify", err);
    int status = path.empty() ? 2 : verifyjournal(path, cl.head, out, err);
    if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return status;
    }
    int written = printout(out, "--verify");
    return written ? written : status;
}

}  // namespace ovenlark
