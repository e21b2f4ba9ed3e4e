/*
 * Opens a journal for reading, finds its form from the header and judges each later line whole,
 * torn or broken. The descriptor from openreader goes to startreading, which must run before
 * nextline because it sets the form that classifyline judges by. Classifying finds only the link
 * and the first fields where a line has no quotes; splitfields does the full split for a caller
 * that needs more. chainstartof takes the link to an earlier file from the first row, and
 * lastwholeline looks for the last row from the file's end. A line's time, run and event are views
 * into its own text or fields, and hold only while those stay unchanged.
 */
#include "journal/reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ovenlark {

// Once a NUL is met, only NULs may follow. An empty lead matches any header, so an empty file
// passes; a complete header with its line end does not, as the lead must be shorter.
bool onlyheaderstart(std::string_view content) {
    std::size_t nul = std::min(content.find('\0'), content.size());
    if (content.find_first_not_of('\0', nul) != std::string_view::npos) return false;
    std::string_view lead = content.substr(0, nul);
    for (journalform form : journalforms) {
        std::string_view header = headerof(form);
        if (lead.size() < header.size() && header.substr(0, lead.size()) == lead) return true;
    }
    return false;
}

int openreader(const filecalls &fs, const std::string &path, const char *what, const std::string &where,
               struct stat &st, std::string &err, bool *missing) {
    const std::string lead = std::string("ovenlark: ") + what + ": ";
    if (missing) *missing = false;
    int fd = fs.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (missing) *missing = errno == ENOENT;
        err = errno == ENOENT ? lead + "there is no journal at " + where
                              : lead + "cannot open the journal " + where + ": " + std::strerror(errno);
        return -1;
    }
    if (fs.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fs.close(fd);
        err = lead + "the journal " + where + " is not a regular file";
        return -1;
    }
    // Rows that anyone could have written are no day's figures: the till
    // refuses such a journal, and so does every reader. Root may read any
    // user's own journal; the report then names its owner.
    struct stat judged = st;
    // Only the copy's owner is changed, so st still gives the caller the file's real owner.
    if (geteuid() == 0) judged.st_uid = 0;
    if (std::string wrong = othercouldwrite(judged, where); !wrong.empty()) {
        fs.close(fd);
        err = lead + "the journal " + where + " " + wrong;
        return -1;
    }
    return fd;
}

namespace {

// The field at a place of a line without quotes, and the count of them.
struct commafields {
    std::string_view text;
    std::size_t count = 0;
    explicit commafields(std::string_view t)
        : text(t), count(static_cast<std::size_t>(std::count(t.begin(), t.end(), ',')) + 1) {}
    // The place must be below count: a find that misses gives npos, and adding 1 wraps it to 0,
    // the first field again. In a,b,c at(1) steps from 0 to 2 and takes b.
    std::string_view at(std::size_t place) const {
        std::size_t from = 0;
        for (std::size_t i = 0; i < place; ++i) from = text.find(',', from) + 1;
        return text.substr(from, std::min(text.find(',', from), text.size()) - from);
    }
    // Counted from the end: 0 the last.
    std::string_view fromend(std::size_t back) const {
        std::size_t end = text.size();
        for (std::size_t i = 0; i < back; ++i) end = text.rfind(',', end - 1);
        // When the field is an empty first one, end is 0 and end - 1 would wrap round and search
        // the whole text, so that case counts as having no comma before it.
        std::size_t comma = end == 0 ? std::string_view::npos : text.rfind(',', end - 1);
        std::size_t from = comma == std::string_view::npos ? 0 : comma + 1;
        return text.substr(from, end - from);
    }
};

}  // namespace

// Clears what an earlier line left, since nextline's callers may reuse one journalline, and starts
// from broken so that an early return needs only its reason.
void classifyline(journalform form, journalline &l) {
    l.kind = linekind::broken;
    l.split = false;
    l.fields.clear();
    l.link = chainlink();
    l.time = l.run = l.event = std::string_view();
    const std::size_t fields = static_cast<std::size_t>(journalfields(form));
    const bool chained = chainedform(form);
    l.form = form;
    if (l.overlong) {
        l.why = "longer than any row";
        return;
    }
    if (l.text.empty()) {
        l.why = "edited: an empty line";
        return;
    }
    std::string_view time, seq, chain;
    bool open = false;  // the last field is cut inside its quotes
    if (l.text.find('"') == std::string::npos) {
        commafields f(l.text);
        l.count = f.count;
        time = f.at(0);
        if (l.count > 1) l.run = f.at(1);
        if (l.count > 2) l.event = f.at(2);
        // The chained form has 26 fields. With all 26, seq is next to last; with 25, the line
        // stops before the comma that ends seq, so the last field is as much of seq as there is.
        if (chained && l.count == fields) seq = f.fromend(1), chain = f.fromend(0);
        if (chained && l.count == fields - 1) seq = f.fromend(0);
    } else {
        splitend end = csvsplit(l.text, l.fields);
        l.split = true;
        l.count = l.fields.size();
        if (end == splitend::badquote) {
            l.why = "edited: its quotes are not the journal's";
            return;
        }
        open = end == splitend::openquote;
        time = l.fields[0];
        if (l.count > 1) l.run = l.fields[1];
        if (l.count > 2) l.event = l.fields[2];
        if (chained && l.count == fields) seq = l.fields[fields - 2], chain = l.fields[fields - 1];
        if (chained && l.count == fields - 1) seq = l.fields[fields - 2];
        // The till never quotes a time, a seq or a chain.
        if (open && (l.count == 1 || (chained && l.count >= fields - 1))) {
            l.why = "edited: its quotes are not the journal's";
            return;
        }
    }
    l.time = time;
    if (l.count > fields) {
        l.why = "edited: more fields than a row has";
        return;
    }
    // The count picks the case: all fields with the last one closed is a whole row or one cut
    // inside its chain; fewer fields, or a quote left open, is a row cut earlier.
    if (l.count == fields && !open) {
        if (!isstamp(time)) {
            l.why = "edited: no time";
            return;
        }
        if (!chained) {
            l.kind = linekind::whole;
            return;
        }
        if (!seqfield(seq, l.link.seq)) {
            l.why = "edited: its seq is not a row's number";
            return;
        }
        if (ischain(chain)) {
            std::memcpy(l.link.chain, chain.data(), 64);
            l.kind = linekind::whole;
            return;
        }
        if (!chainstart(chain)) {
            l.why = "edited: its chain is not 64 lowercase hex digits";
            return;
        }
        // seqfield has already filled link.seq, and a torn row must not offer a link, since the
        // chain goes around it.
        l.link = chainlink();
    } else {
        // A proper prefix of a row: its time, as far as it goes, is a row's
        // time, and so is its seq when the cut falls in it.
        bool timeok = l.count == 1 ? stampstart(time) : isstamp(time);
        // A lone field may be cut anywhere in the time, but once a comma follows, the time must be
        // complete: 2024-05-0 alone is torn, while 2024-05-0,7 is broken.
        if (!timeok) {
            l.why = "edited: no time";
            return;
        }
        if (chained && l.count == fields - 1 && !open && !seqstart(seq)) {
            l.why = "edited: its seq is not a row's number";
            return;
        }
    }
    l.kind = linekind::torn;
    l.why = l.ended ? "torn: a row cut short" : "torn: the file ends inside it";
}

// Can be called again: split prevents a second parse, and widenrow passes over a row that already
// has 33 fields. Widening can move the strings, so the three views are set anew afterwards.
void splitfields(journalline &l) {
    if (!l.split) csvsplit(l.text, l.fields);
    l.split = true;
    if (l.kind == linekind::whole) widenrow(l.form, l.fields);
    l.time = l.fields[0];
    l.run = l.fields.size() > 1 ? std::string_view(l.fields[1]) : std::string_view();
    l.event = l.fields.size() > 2 ? std::string_view(l.fields[2]) : std::string_view();
}

std::string startreading(journalreader &r, const filecalls &fs, int fd) {
    r.lines->fd = fd;
    r.lines->fs = &fs;
    r.lines->longest = longestrow;
    r.line = 1;
    r.norows = false;
    std::string first;
    bool ended = false, overlong = false;
    bool any = r.lines->next(first, ended, overlong);
    // Asked before any is looked at, so that a file that cannot be read does not pass for an empty
    // one.
    if (r.lines->error) return readerror(r);
    if (!any || (!ended && !overlong && onlyheaderstart(first))) {
        r.norows = true;
        return "";
    }
    // A spreadsheet's CR LF: the CR is part of the line end.
    if (ended && !first.empty() && first.back() == '\r') first.pop_back();
    for (journalform form : journalforms) {
        std::string_view header = headerof(form);
        if (ended && first == header.substr(0, header.size() - 1)) {
            r.form = form;
            return "";
        }
    }
    return "its first line is not the journal's header";
}

bool nextline(journalreader &r, journalline &l) {
    if (r.norows || !r.lines->next(l.text, l.ended, l.overlong)) return false;
    l.line = ++r.line;
    // A CR before a line end, or at the end of the file where a line end
    // was cut short, is part of the line end.
    if (!l.overlong && !l.text.empty() && l.text.back() == '\r') l.text.pop_back();
    classifyline(r.form, l);
    return true;
}

std::string readerror(const journalreader &r) {
    return r.lines->error ? std::string("cannot read it: ") + std::strerror(r.lines->error) : "";
}

chainlink chainstartof(journalline &first, continuation *from) {
    chainlink none;
    if (first.line != 2 || first.kind != linekind::whole || first.event != "start") return none;
    splitfields(first);
    const std::string &note = first.fields[static_cast<std::size_t>(journalfield("note"))];
    constexpr std::string_view mark = "; continues ";
    std::size_t at = note.find(mark);
    continuation c;
    if (at == std::string::npos || !continuesof(std::string_view(note).substr(at + mark.size()), c))
        return none;
    // Handed over before the checks below, so the caller learns what the row names even when no
    // link can be taken from it.
    if (from) *from = c;
    // A note that names 120 fits only a start row whose seq is 121; the link returned then has seq
    // 120.
    if (!c.chained || c.seq < 1 || first.link.seq != c.seq + 1 || c.hex.size() != 64) return none;
    chainlink link;
    link.seq = c.seq;
    std::memcpy(link.chain, c.hex.data(), 64);
    return link;
}

// Tries the file's tail first, so that a long journal need not be read through. out also serves as
// working space and holds a result only when true is returned.
bool lastwholeline(const filecalls &fs, int fd, journalform form, journalline &out) {
    struct stat st;
    constexpr off_t window = 64 * 1024;
    const off_t header = static_cast<off_t>(headerof(form).size());
    if (fs.fstat(fd, &st) != 0 || st.st_size <= header) return false;
    // A file of 100000 bytes is read from 34464 on; one shorter than the window, from the header's
    // length on.
    off_t from = st.st_size - window > header ? st.st_size - window : header;
    std::string tail(static_cast<std::size_t>(st.st_size - from), '\0');
    if (fs.pread(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return false;
    for (std::size_t end = tail.size(); end > 0;) {
        bool ended = tail[end - 1] == '\n';
        std::size_t stop = ended ? end - 1 : end;
        std::size_t begin = tail.rfind('\n', stop == 0 ? std::string::npos : stop - 1);
        begin = begin == std::string::npos ? 0 : begin + 1;
        // A line that starts before the window is not known whole.
        if (begin == 0 && from != header) break;
        out = journalline();
        out.text = tail.substr(begin, stop - begin);
        if (!out.text.empty() && out.text.back() == '\r') out.text.pop_back();
        out.ended = ended;
        out.overlong = out.text.size() > longestrow;
        classifyline(form, out);
        if (out.kind == linekind::whole) return true;
        end = begin;
    }
    // The window already went back to the header's length, so a second reading could find no more.
    if (from == header) return false;
    // No whole row in the file's tail (a long stretch of lines put in at
    // its end): the file read through once.
    journalreader r;
    if (!startreading(r, fs, fd).empty()) return false;
    bool found = false;
    for (journalline l; nextline(r, l);)
        if (l.kind == linekind::whole) {
            // Each whole row replaces the one found before it, so the last one read is what stays.
            out = std::move(l);
            found = true;
        }
    return found;
}

}  // namespace ovenlark
