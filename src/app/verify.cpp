#include "app/verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "app/carried.h"
#include "app/commands.h"
#include "app/office.h"
#include "counter/resume.h"
#include "journal/archives.h"
#include "journal/close.h"
#include "journal/reader.h"
#include "journal/rotation.h"

namespace ovenlark {

namespace {

// The --head text: SEQ, a row's number as the journal writes it, then ':'
// and 16 to 64 lowercase hex digits.
bool readhead(const char *text, long long &seq, std::string &hex) {
    std::string_view t(text);
    std::size_t colon = t.find(':');
    if (colon == std::string_view::npos || !seqfield(t.substr(0, colon), seq)) return false;
    hex = std::string(t.substr(colon + 1));
    return hex.size() >= 16 && ischain(hex + std::string(64 - std::min<std::size_t>(hex.size(), 64), '0'));
}

std::string lineof(long line) { return "line " + std::to_string(line); }

// What a carry row says when its earlier file is not here, as the report
// names it under Problems: a note, since the file given is intact.
std::string carrynote(const std::string &path, journalline &l) {
    splitfields(l);
    carryfigures c;
    if (!carryfromrow(l.fields, c)) return "";
    std::string problem = carryproblem(path, l.fields[0].substr(11, 5), c);
    return problem.empty() ? "" : lineof(l.line) + ": " + problem + "\n";
}

}  // namespace

int verifyjournal(const std::string &path, const char *head, std::string &out, std::string &err,
                  const filecalls &fs, verifiedfile *v) {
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
    struct stat st;
    int fd = openreader(fs, path, "--verify", path, st, err);
    if (fd < 0) return 2;
    journalreader src;
    std::string problem = startreading(src, fs, fd);
    const std::string cut = "the journal was rewritten or cut before row " + std::to_string(headseq) + "\n";
    if (!problem.empty()) {
        fs.close(fd);
        std::string error = readerror(src);
        err = !error.empty() ? "ovenlark: --verify: cannot read the journal " + path + ": " +
                                   std::strerror(src.lines->error)
                             : "ovenlark: --verify: " + path +
                                   " is not a journal: its first line is no journal's header";
        return 2;
    }
    if (!src.norows && src.form == journalform::old) {
        if (v) unchainedend(fs, fd, v->end);
        fs.close(fd);
        out = "no chain: made by an older version\n";
        if (!head || (v && v->headanywhere)) return 0;
        out += cut;
        return 1;
    }
    chainlink prev;
    std::string notes;
    bool headseen = false;
    long closes = 0;  // whole rows of closes, each to be checked against its rows
    // Each row is judged with the next line in view: two rows swapped show
    // only by the row after them. The reader tells every line what it is:
    // a torn one is a note, and the chain goes around it; a broken one is
    // the break.
    journalline lines[2];
    journalline *cur = &lines[0], *next = &lines[1];
    bool have = nextline(src, *cur);
    // A file that follows an earlier one chains on from that file's last
    // row, as its start row names it.
    if (have) prev = chainstartof(*cur);
    const chainlink first = prev;
    std::string broken;
    while (have && broken.empty()) {
        bool more = nextline(src, *next);
        long long expected = prev.seq + 1;
        const journalline &r = *cur;
        bool nextfollows = more && next->kind == linekind::whole && next->link.seq == expected;
        if (r.kind == linekind::torn) {
            notes += lineof(r.line) + (r.ended ? ": torn by a power cut, ended by the till; not a break\n"
                                               : ": torn by a power cut; not a break\n");
        } else if (r.kind == linekind::broken) {
            broken = lineof(r.line) + ": " + r.why + "\n";
        } else if (r.link.seq == expected) {
            if (!follows(prev, r.text, r.link)) {
                broken = lineof(r.line) + ": altered, or the row before it was\n";
            } else {
                prev = r.link;
                if (r.event == "close") ++closes;
                if (r.event == "carry") notes += carrynote(path, *cur);
                if (v && r.line == 3 && r.event == "carry") {
                    splitfields(*cur);
                    carryfigures c;
                    if (carryfromrow(cur->fields, c)) {
                        v->carried = true;
                        v->continues = c.from;
                        v->carryz = c.z;
                        v->carry = c;
                    }
                }
                if (head && prev.seq == headseq) {
                    headseen = true;
                    if (std::string_view(prev.chain).substr(0, headhex.size()) != headhex) broken = cut;
                }
            }
        } else if (r.link.seq < expected || nextfollows) {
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
    std::string error = readerror(src);
    // A Z must match its rows: the whole file replayed, each close's
    // period against the figures it wrote, in a second reading when there
    // is a close to check.
    replayresult res;
    if (error.empty() && broken.empty() && closes > 0) {
        catalogue cat;
        ledger led;
        res = replay(fd, wholefile(), cat, led, nullptr, fs);
    }
    fs.close(fd);
    if (!error.empty()) {
        err = "ovenlark: --verify: cannot read the journal " + path + ": " + std::strerror(src.lines->error);
        return 2;
    }
    if (!broken.empty()) {
        out = broken;
        return 1;
    }
    if (!res.problem.empty()) {
        err = "ovenlark: --verify: the journal " + path + ": " + res.problem;
        return 2;
    }
    if (!res.wrongz.empty()) {
        out = lineof(res.wrongz[0].first) + ": " + res.wrongz[0].second + "\n";
        return 1;
    }
    if (v) {
        v->first = first;
        v->last = prev;
        v->headseen = headseen;
    }
    // One verdict: "intact" only for a journal that passes.
    if (head && !headseen && !(v && v->headanywhere)) {
        out = cut + notes;
        return 1;
    }
    if (prev.seq == first.seq)
        out = "intact: no rows yet\n";
    else
        out = "intact: rows " + std::to_string(first.seq + 1) + " to " + std::to_string(prev.seq) +
              ", head " + std::to_string(prev.seq) + ":" + std::string(prev.chain, 16) + "\n";
    out += notes;
    return 0;
}

namespace {

// Whether the carry continues the file that v ended.
bool continuesfile(const continuation &c, const verifiedfile &v) {
    if (c.chained) return c.seq == v.last.seq && c.hex == v.last.chain && v.end.hex.empty();
    return !c.chained && !v.end.hex.empty() && c.hex == v.end.hex && c.lines == v.end.lines;
}

std::string lastname(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// What the carry says the earlier file ended with, against what that
// file's rows give: its last Z, grand total, receipt and open period.
// Empty when they agree, or when the earlier file cannot be read (its own
// verdict says so).
std::string carrymismatch(const filecalls &fs, const std::string &earlier, const carryfigures &c) {
    struct stat st;
    std::string err;
    int fd = openreader(fs, earlier, "--verify", earlier, st, err);
    if (fd < 0) return "";
    catalogue cat;
    ledger led;
    replayresult res = replay(fd, openperiod(), cat, led, nullptr, fs);
    fs.close(fd);
    if (!res.problem.empty()) return "";
    struct {
        const char *what;
        long long said, given;
        bool money;
    } figures[] = {
        {"Z", c.z, res.lastz, false},
        {"grand total", c.grandtotal, res.grandtotal, true},
        {"receipt", c.receipt, res.lastreceipt, false},
        {"net", c.net, res.sums.net, true},
        {"cash", c.netcash, res.sums.cash, true},
        {"card", c.netcard, res.sums.card, true},
        {"voids", c.voids, res.sums.voids, false},
        {"voids' sum", c.voidsum, res.sums.voidsum, true},
    };
    for (const auto &f : figures)
        if (f.said != f.given)
            return std::string("its carry says ") + f.what + " " +
                   (f.money ? centstext(f.said) : std::to_string(f.said)) + "; " + lastname(earlier) +
                   " gives " + (f.money ? centstext(f.given) : std::to_string(f.given));
    return "";
}

}  // namespace

int verifyjournals(const std::string &path, const char *head, std::string &out, std::string &err,
                   const filecalls &fs) {
    std::string listed;
    std::vector<archive> archives = listarchives(fs, path, listed);
    if (archives.empty()) return verifyjournal(path, head, out, err, fs);
    std::vector<std::string> files;
    for (const archive &a : archives) files.push_back(a.path);
    struct stat st;
    if (fs.stat(path.c_str(), &st) == 0) files.push_back(path);
    out.clear();
    int status = 0;
    bool headseen = false;
    verifiedfile before;
    std::string beforename;
    for (std::size_t i = 0; i < files.size(); ++i) {
        verifiedfile v;
        v.headanywhere = true;
        std::string said;
        int one = verifyjournal(files[i], head, said, err, fs, &v);
        const std::string name = lastname(files[i]);
        // A file that only takes an archive's name is a break of its own;
        // the others are checked still.
        if (one == 2 && i < archives.size()) {
            out += name + ": " + err.substr(err.find(": ", err.find(": ") + 2) + 2) + "\n";
            err.clear();
            status = 1;
            continue;
        }
        if (one == 2) return 2;
        // The link to the file before: its carry continues that file's
        // last row, and its chain starts from it.
        if (i > 0 || v.carried) {
            std::string link;
            if (!v.carried) {
                link = name + ": begins with no carry row: it follows no file before it\n";
            } else if (i == 0) {
                if (v.carryz > 0)
                    link = name + ": follows a file that is not here (continues " +
                           continuestext(v.continues) + "): an archive is missing\n";
            } else if (!continuesfile(v.continues, before)) {
                link = name + ": its carry does not continue " + beforename +
                       (i < archives.size() && v.carryz != archives[i - 1].z
                            ? ": an archive is missing between them\n"
                            : ": an archive is missing between them, or one of them was edited\n");
            } else if (v.continues.chained && (v.first.seq != before.last.seq ||
                                               std::string_view(v.first.chain) != before.last.chain)) {
                link = name + ": its first row does not follow " + beforename + "\n";
            } else if (std::string wrong = carrymismatch(fs, files[i - 1], v.carry); !wrong.empty()) {
                link = name + ": " + wrong + "\n";
            } else {
                out += name + ": follows " + beforename + "\n";
            }
            if (!link.empty()) {
                out += link;
                status = 1;
            }
        }
        out += name + ": " + said;
        if (one == 1) status = 1;
        headseen = headseen || v.headseen;
        before = v;
        beforename = name;
    }
    if (head && !headseen && status == 0) {
        long long seq = std::strtoll(head, nullptr, 10);
        out += "the journal was rewritten or cut before row " + std::to_string(seq) + "\n";
        status = 1;
    }
    return status;
}

int verifyrun(commandline &cl) {
    if (cl.office) return officeverifyrun(cl);
    std::string err, out;
    std::string path = onejournal(cl, "--verify", err);
    int status = path.empty() ? 2 : verifyjournals(path, cl.head, out, err);
    if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return status;
    }
    int written = printout(out, "--verify");
    return written ? written : status;
}

}  // namespace ovenlark
