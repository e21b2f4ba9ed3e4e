/*
 * Builds journal lines from rows and takes such lines apart again. formatrow joins time, run and
 * the form's columns, passing text typed by a person through guardformula before csvfield, then
 * adds seq and chain where the form has them. splitrow undoes the quoting through csvsplit and
 * checks the count, but leaves a guarding apostrophe for unguardformula. widenrow gives rows of
 * the chained form the newest layout, and isstamp and stampstart judge a time against one pattern.
 */
#include "journal/format.h"

#include <algorithm>

#include "console/text.h"
#include "journal/values.h"

namespace ovenlark {

std::string formatrow(journalform form, std::string_view time, std::string_view run, const journalrow &row,
                      const chainlink &prev, chainlink &next) {
    std::string line(time);
    line += ',';
    line += run;
    auto put = [&](const journalcolumn &c) {
        line += ',';
        line += csvfield(c.text ? guardformula(row.*c.field) : row.*c.field);
    };
    for (std::size_t i = 0; i < columnsof(form); ++i) put(journalcolumns[i]);
    if (!chainedform(form)) {
        next = prev;
        return line + "\n";
    }
    next.seq = prev.seq + 1;
    line += ',';
    line += std::to_string(next.seq);
    line += ',';
    // The hash covers the line as it stands here, so the comma goes in before this call and the
    // chain after it; another order would break the chain's definition.
    chainof(prev.chain, line.data(), line.size(), next.chain);
    line.append(next.chain, 64);
    return line + "\n";
}

void widenrow(journalform form, std::vector<std::string> &fields) {
    constexpr std::size_t chained = journalfields(journalform::chained),
                          missing = columnsof(journalform::carried) - columnsof(journalform::chained);
    if (form != journalform::chained || fields.size() != chained) return;
    // 29 columns less 22 leave 7 missing, so 26 fields become 33; end() - 2 is the place of seq,
    // which keeps seq and chain last.
    fields.insert(fields.end() - 2, missing, std::string());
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

// =1 becomes '=1, and a typed '=1 becomes ''=1, so that unguardformula gives back exactly what was
// typed.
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

splitend csvsplit(std::string_view line, std::vector<std::string> &fields) {
    fields.clear();
    std::size_t i = 0, n = line.size();
    for (;;) {
        // The field is added before any byte is looked at, so an empty line gives one empty field,
        // and a line ending in a comma gives an empty last one.
        fields.emplace_back();
        std::string &f = fields.back();
        if (i < n && line[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n) return splitend::openquote;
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
            if (i < n && line[i] != ',') return splitend::badquote;
        } else {
            std::size_t end = std::min(line.find(',', i), n);
            f.assign(line.substr(i, end - i));
            if (f.find('"') != std::string::npos) return splitend::badquote;
            i = end;
        }
        if (i >= n) break;
        ++i;  // the comma
    }
    return splitend::closed;
}

bool splitrow(const std::string &line, std::vector<std::string> &fields, journalform form) {
    std::string_view text(line);
    // A line end a spreadsheet saved as CR LF.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return csvsplit(text, fields) == splitend::closed &&
           fields.size() == static_cast<std::size_t>(journalfields(form));
}

namespace {
constexpr char stampform[] = "dddd-dd-ddTdd:dd:dd.ddd+dd:dd";
}

bool stampstart(std::string_view t) {
    // Stops at the shorter of the two: 2024-0 passes, as does an empty text, and bytes past the
    // 29th are not looked at, so isstamp checks the length itself.
    for (std::size_t i = 0; i < t.size() && i < sizeof stampform - 1; ++i) {
        char f = stampform[i];
        if (f == 'd' ? !digit(t[i]) : f == '+' ? (t[i] != '+' && t[i] != '-') : t[i] != f) return false;
    }
    return true;
}

// A time of the calendar and the clock, as the till writes it: a real date,
// an hour to 23, minutes and seconds to 59 (60 for a leap second), and an
// offset no zone has past 14 hours.
bool isstamp(std::string_view t) {
    if (t.size() != sizeof stampform - 1 || !stampstart(t) || !isdate(t.substr(0, 10))) return false;
    // stampstart has proved these places to be digits, so a pair can be read without testing; 11
    // is the hour, 24 the offset's hours.
    auto two = [&](std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
    return two(11) <= 23 && two(14) <= 59 && two(17) <= 60 && two(24) <= 14 && two(27) <= 59;
}

}  // namespace ovenlark
