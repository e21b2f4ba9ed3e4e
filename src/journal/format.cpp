#include "journal/format.h"

#include <charconv>
#include <cstring>

#include "console/sha256.h"
#include "console/text.h"

namespace ovenlark {

void chainof(const char prev[64], const char *row, std::size_t length, char out[65]) {
    // The state sits on the stack here and nothing is allocated, so a
    // signal handler may call it.
    sha256state state;
    sha256init(state);
    sha256update(state, prev, 64);
    sha256update(state, row, length);
    sha256hex(state, out);
}

bool ischain(std::string_view text) {
    if (text.size() != 64) return false;
    for (char ch : text)
        if (!digit(ch) && !(ch >= 'a' && ch <= 'f')) return false;
    return true;
}

std::string formatrow(journalform form, std::string_view time, std::string_view run, const journalrow &row,
                      const chainlink &prev, chainlink &next) {
    std::string line(time);
    line += ',';
    line += run;
    auto put = [&](const journalcolumn &c) {
        line += ',';
        line += csvfield(c.text ? guardformula(row.*c.field) : row.*c.field);
    };
    if (form == journalform::old) {
        for (const journalcolumn &c : oldcolumns) put(c);
        next = prev;
        return line + "\n";
    }
    for (const journalcolumn &c : chainedcolumns) put(c);
    next.seq = prev.seq + 1;
    line += ',';
    line += std::to_string(next.seq);
    line += ',';
    chainof(prev.chain, line.data(), line.size(), next.chain);
    line.append(next.chain, 64);
    return line + "\n";
}

namespace {

bool formulastart(char ch) {
    return ch == '=' || ch == '+' || ch == '-' || ch == '@' || ch == '\t' || ch == '\r';
}

// Whether the text is apostrophes, at least this many, then a formula's start.
bool guarded(const std::string &text, std::size_t apostrophes) {
    std::size_t at = text.find_first_not_of('\'');
    if (at == std::string::npos) at = text.size();
    return at >= apostrophes && at < text.size() && formulastart(text[at]);
}

}  // namespace

std::string guardformula(const std::string &text) { return guarded(text, 0) ? "'" + text : text; }

std::string unguardformula(const std::string &text) { return guarded(text, 1) ? text.substr(1) : text; }

std::string csvfield(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string q = "\"";
    for (char ch : text) {
        if (ch == '"') q += '"';
        q += ch;
    }
    return q + "\"";
}

bool splitrow(const std::string &line, std::vector<std::string> &fields, journalform form) {
    fields.clear();
    std::size_t i = 0, n = line.size();
    for (;;) {
        fields.emplace_back();
        std::string &f = fields.back();
        if (i < n && line[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n) return false;  // the quote is still open
                if (line[i] == '"') {
                    if (i + 1 < n && line[i + 1] == '"') {
                        f += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                f += line[i++];
            }
            if (i < n && line[i] != ',') return false;
        } else {
            std::size_t end = line.find(',', i);
            if (end == std::string::npos) end = n;
            f.assign(line, i, end - i);
            if (f.find('"') != std::string::npos) return false;
            i = end;
            // A line end a spreadsheet saved as CR LF.
            if (i == n && !f.empty() && f.back() == '\r') f.pop_back();
        }
        if (i >= n) break;
        ++i;  // the comma
    }
    return fields.size() == static_cast<std::size_t>(journalfields(form));
}

namespace {
constexpr char stampform[] = "dddd-dd-ddTdd:dd:dd.ddd+dd:dd";
}

bool stampstart(std::string_view t) {
    for (std::size_t i = 0; i < t.size() && i < sizeof stampform - 1; ++i) {
        char f = stampform[i];
        if (f == 'd' ? !digit(t[i]) : f == '+' ? (t[i] != '+' && t[i] != '-') : t[i] != f) return false;
    }
    return true;
}

bool isstamp(const std::string &t) { return t.size() == sizeof stampform - 1 && stampstart(t); }

bool linkof(const std::vector<std::string> &fields, chainlink &out) {
    constexpr int seqat = journalfield(journalform::chained, "seq"),
                  chainat = journalfield(journalform::chained, "chain");
    if (fields.size() != static_cast<std::size_t>(journalfields(journalform::chained))) return false;
    const std::string &seq = fields[seqat], &chain = fields[chainat];
    long long n = 0;
    auto r = std::from_chars(seq.data(), seq.data() + seq.size(), n);
    if (seq.empty() || seq[0] == '0' || r.ec != std::errc() || r.ptr != seq.data() + seq.size() || n < 1)
        return false;
    if (!ischain(chain)) return false;
    out.seq = n;
    std::memcpy(out.chain, chain.data(), 64);
    out.chain[64] = '\0';
    return true;
}

}  // namespace ovenlark
