// The journal's rows as bytes: its two headers, the columns of each, one
// formatter, the CSV quoting and the link that chains each row of the new
// format to the one before it. Shared by the writer, the resume, the
// report and --verify, so that all of them read one definition.
//
// The chain: a row's `chain` is the lowercase hex SHA-256 of the previous
// row's chain (64 lowercase hex characters; 64 '0' for the first row),
// directly followed by this row's bytes from its first byte up to and
// including the comma before `chain`. The line end is not hashed.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "journal/chain.h"

namespace ovenlark {

// old: the header of versions 1.0.0 and 1.1.0, still read and appended to
// in its own columns. chained: the header of 1.2.0 and 1.3.0, read and
// appended to in its own columns too. carried: every journal made from
// 1.4.0 on, the chained columns and seven more before seq and chain.
enum class journalform { old, chained, carried };
inline constexpr journalform newestform = journalform::carried;
// Whether rows of the form end in seq and chain.
constexpr bool chainedform(journalform form) { return form != journalform::old; }

inline constexpr char oldheader[] = "time,run,event,serial,name,quantity,amount,payment,card,stock,note\n";
inline constexpr char chainedheader[] =
    "time,run,event,serial,name,quantity,amount,payment,card,stock,note,order,vat,z,net,netcash,netcard,"
    "voids,voidsum,float,expected,counted,difference,grandtotal,seq,chain\n";
inline constexpr char carriedheader[] =
    "time,run,event,serial,name,quantity,amount,payment,card,stock,note,order,vat,z,net,netcash,netcard,"
    "voids,voidsum,float,expected,counted,difference,grandtotal,receipt,given,sales,taxes,continues,"
    "oldamount,oldvat,seq,chain\n";
// The forms, oldest first, as a reader tries their headers.
inline constexpr journalform journalforms[] = {journalform::old, journalform::chained, journalform::carried};

constexpr std::string_view headerof(journalform form) {
    return form == journalform::old       ? std::string_view(oldheader, sizeof oldheader - 1)
           : form == journalform::chained ? std::string_view(chainedheader, sizeof chainedheader - 1)
                                          : std::string_view(carriedheader, sizeof carriedheader - 1);
}
// The longest header, for a reader that reads one into a buffer.
inline constexpr std::size_t longestheader = sizeof carriedheader - 1;

// The columns between run and seq, which an event fills; time, run, seq and
// chain the journal fills itself.
struct journalrow {
    std::string event, serial, name, quantity, amount, payment, card, stock, note;
    std::string order, vat, z, net, netcash, netcard, voids, voidsum, openingfloat, expected, counted,
        difference, grandtotal;
    // The newest form's: a receipt's number, the cash given, a count of
    // sales, the gross and tax per rate, the chain head a file continues,
    // and a price row's old price and rate.
    std::string receipt, given, sales, taxes, continues, oldamount, oldvat;
};

struct journalcolumn {
    std::string_view name;
    std::string journalrow::*field;
    bool text;  // typed by a person: kept from reading as a formula
};

// Every column between run and seq, in the newest form's order; each
// older form has the first of them (columnsof).
inline constexpr journalcolumn journalcolumns[] = {
    {"event", &journalrow::event, false},
    {"serial", &journalrow::serial, false},
    {"name", &journalrow::name, true},
    {"quantity", &journalrow::quantity, false},
    {"amount", &journalrow::amount, false},
    {"payment", &journalrow::payment, false},
    {"card", &journalrow::card, false},
    {"stock", &journalrow::stock, false},
    {"note", &journalrow::note, true},
    {"order", &journalrow::order, false},
    {"vat", &journalrow::vat, false},
    {"z", &journalrow::z, false},
    {"net", &journalrow::net, false},
    {"netcash", &journalrow::netcash, false},
    {"netcard", &journalrow::netcard, false},
    {"voids", &journalrow::voids, false},
    {"voidsum", &journalrow::voidsum, false},
    {"float", &journalrow::openingfloat, false},
    {"expected", &journalrow::expected, false},
    {"counted", &journalrow::counted, false},
    {"difference", &journalrow::difference, false},
    {"grandtotal", &journalrow::grandtotal, false},
    {"receipt", &journalrow::receipt, false},
    {"given", &journalrow::given, false},
    {"sales", &journalrow::sales, false},
    {"taxes", &journalrow::taxes, false},
    {"continues", &journalrow::continues, false},
    {"oldamount", &journalrow::oldamount, false},
    {"oldvat", &journalrow::oldvat, false},
};
// How many of journalcolumns the form has.
constexpr std::size_t columnsof(journalform form) {
    return form == journalform::old ? 9 : form == journalform::chained ? 22 : std::size(journalcolumns);
}

// Whether the header is "time,run,", the form's columns in order, then
// the trail the journal fills ("\n", or ",seq,chain\n").
constexpr bool headermatches(journalform form) {
    std::string_view header = headerof(form), lead = "time,run";
    if (header.substr(0, lead.size()) != lead) return false;
    std::size_t at = lead.size();
    for (std::size_t i = 0; i < columnsof(form); ++i) {
        std::string_view name = journalcolumns[i].name;
        if (at >= header.size() || header[at++] != ',') return false;
        if (header.substr(at, name.size()) != name) return false;
        at += name.size();
    }
    return header.substr(at) == (chainedform(form) ? ",seq,chain\n" : "\n");
}
static_assert(headermatches(journalform::old) && headermatches(journalform::chained) &&
                  headermatches(journalform::carried),
              "a header and journalcolumns disagree");

// The place of a column in a whole row of the form, as its header names
// it; -1 for a name the header lacks. A reader finds its columns by name.
constexpr int journalfield(journalform form, std::string_view name) {
    // A plain loop: the library's find is not a constant expression in
    // every build (the sanitizers').
    std::string_view header = headerof(form);
    std::size_t at = 0;
    for (int place = 0; at < header.size(); ++place) {
        std::size_t end = at;
        while (header[end] != ',' && header[end] != '\n') ++end;
        if (header.substr(at, end - at) == name) return place;
        at = end + 1;
    }
    return -1;
}
// A column every form has at the same place (time to note); -1 otherwise.
constexpr int journalfield(std::string_view name) {
    int place = journalfield(journalform::old, name);
    return place == journalfield(journalform::chained, name) &&
                   place == journalfield(journalform::carried, name)
               ? place
               : -1;
}
// How many fields a whole row of the form has.
constexpr int journalfields(journalform form) {
    int fields = 1;
    for (char ch : headerof(form)) fields += ch == ',';
    return fields;
}
static_assert(journalfields(journalform::old) == 11 && journalfields(journalform::chained) == 26 &&
              journalfields(journalform::carried) == 33);
static_assert(journalfield(journalform::chained, "chain") == journalfields(journalform::chained) - 1 &&
                  journalfield(journalform::carried, "chain") == journalfields(journalform::carried) - 1,
              "chain is the last column");

// A whole row's fields of the chained form laid out as the newest form's,
// its missing columns empty before seq, so that every reader finds a
// column at one place; a row of another form is left as it is.
void widenrow(journalform form, std::vector<std::string> &fields);

// The whole line of a row, its line end included. In the chained form the
// row takes the seq after prev's and its chain from prev; next is left as
// the row's own link (in the old form, as prev).
std::string formatrow(journalform form, std::string_view time, std::string_view run, const journalrow &row,
                      const chainlink &prev, chainlink &next);

// One field as RFC 4180 has it: quoted when it holds a comma, a quote, CR
// or LF, with its quotes doubled.
std::string csvfield(const std::string &text);
// A text field that a spreadsheet would take as a formula (it starts with
// = + - @ tab or CR, after any apostrophes) gets one more leading apostrophe;
// unguardformula takes exactly that one off again.
std::string guardformula(const std::string &text);
std::string unguardformula(const std::string &text);

// How a line's CSV split ended: every field closed, a quote still open at
// the line's end (as a cut leaves it), or quoting no writer makes.
enum class splitend { closed, openquote, badquote };
// Splits one line (without its line end) into its fields as RFC 4180 quotes
// them, filling as many as it could read.
splitend csvsplit(std::string_view line, std::vector<std::string> &fields);
// The same, true when the line is whole and has the form's count; a CR at
// its end is taken as part of a line end.
bool splitrow(const std::string &line, std::vector<std::string> &fields, journalform form);

// A time as the journal writes it: 2024-05-01T09:30:00.000+02:00.
bool isstamp(std::string_view text);
// Whether the text, as far as it goes, is the start of such a time.
bool stampstart(std::string_view text);

}  // namespace ovenlark
