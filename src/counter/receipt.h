// A customer's receipt: what it holds, and its two renderings, the bytes a
// receipt printer takes (ESC/POS) and the same lines as plain text.
#pragma once

#include <string>
#include <vector>

namespace ovenlark {

// One line of the receipt: an item sold.
struct receiptline {
    std::string name;  // UTF-8, as the catalogue holds it
    long long quantity = 0;
    long long unitcents = 0;
    long long cents = 0;  // the line's amount
    int vat = -1;         // hundredths of a percent; -1 for no rate
};

enum class paykind { cash, card };

struct receipt {
    std::string shop[4];   // the shop's lines; an empty one is left out
    std::string till;      // the till's name; empty leaves its line out
    std::string time;      // the date and time, as the sale's row has it
    long long number = 0;  // the receipt number
    std::vector<receiptline> lines;
    long long total = 0;  // in cents
    paykind pay = paykind::cash;
    long long cashgiven = -1;  // the cash the customer gave; -1 when it was not asked
    long long change = 0;      // the change due, when cashgiven is known
    std::string card;          // the card's last four digits; empty for a card terminal
    std::string witness;       // the chain witness of the receipt's last row, SEQ:HEX16
    bool duplicate = false;    // a copy, marked as one
    bool drawer = false;       // pulse the cash drawer first (never for a copy)
};

// The widths a receipt may have, in characters.
bool receiptwidth(int width);

// A name as a receipt shows it: each character that code page 858 has
// kept, any other one, a control or a byte that is not UTF-8 as "?", a
// tab as a blank. UTF-8 out, one character a column.
std::string receiptname(const std::string &utf8);

// The receipt as ESC/POS bytes for a printer of the width (32, 42 or 48):
// set up, code page 858, the lines, the witness as a QR code, and a cut;
// with drawer, the drawer's pulse before anything else.
std::string escpos(const receipt &r, int width);

// Lines of text (a Z) as ESC/POS bytes: set up, code page 858, each line
// cut to the width, and a cut; never the drawer.
std::string escpostext(const std::string &utf8lines, int width);

// The same receipt as plain UTF-8 text, one line a row of the paper, the
// QR code left out.
std::string receipttext(const receipt &r, int width);

}  // namespace ovenlark
