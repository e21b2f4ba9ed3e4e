/*
 * Pins down how a receipt comes out, on paper and as plain text. Two sample receipts, one cash and
 * one card, go through escpos to printer bytes and through receipttext to text. decodeescpos turns
 * the bytes back into readable lines with each printer command as a bracketed mark, and the result
 * is compared with golden strings for three paper widths. unmarked strips those marks, which ties
 * the text form to the printed one. Further tests look at raw bytes, where the order of commands
 * matters, and at the name, tax and width helpers alone. Each test builds its own receipts, so
 * none depends on another having run.
 */
#include "counter/receipt.h"

#include <gtest/gtest.h>

#include <cstring>

#include "escpos.h"
#include "journal/values.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// In characters a line. The golden arrays below hold one string per entry in this same order, so a
// width added or moved here must be added or moved in both of them.
const int widths[] = {32, 42, 48};

// The part both samples share. The fourth shop line stays unset: the cash paper goes straight from
// the SIRET line to the rule, so an unset line takes no blank row, while the card sale fills it
// in.
receipt shopreceipt() {
    receipt r;
    r.shop[0] = "Boulangerie du Port";
    r.shop[1] = "12 rue du Quai, 29200 Brest";
    r.shop[2] = "SIRET 123 456 789 00012";
    r.time = "2027-01-05 08:30:12";
    return r;
}

// A cash sale with the change, the drawer, a name of characters code page
// 858 lacks, one with the euro, and one of no rate.
receipt cashreceipt() {
    // The way of paying is left at its default, which the golden paper shows as cash.
    receipt r = shopreceipt();
    r.till = "Caisse 1";
    r.number = 1042;
    // A line is name, quantity, unit price, line sum and VAT rate. Money is in cents and the rate
    // in hundredths of a percent, so 550 prints as 5.5%; -1 means no rate and prints "no VAT". The
    // two lines at 550 make one tax row: 240 + 380 = 620 gross, of which 32 is tax and 588 net.
    r.lines = {{"Baguette tradition", 2, 120, 240, 550},
               {"Café crème", 1, 250, 250, 1000},
               {"抹茶 Éclair", 1, 380, 380, 550},
               {"Carte cadeau 20€", 1, 2000, 2000, -1}};
    // Nothing here computes the total, so it has to be kept equal to the line sums by hand: 240 +
    // 250 + 380 + 2000 = 2870. The change below is 3000 - 2870 = 130.
    r.total = 2870;
    r.cashgiven = 3000;
    r.change = 130;
    r.drawer = true;
    // Printed twice on the paper: as a centred line of text and as the content of the QR code.
    r.witness = "812:9f86d081884c7d65";
    return r;
}

// A card sale of three rates, with four shop lines.
receipt cardreceipt() {
    // Starts from the shared part, then adds the fourth shop line and replaces the time. The
    // drawer is not asked for, so the golden paper goes from init directly to the code page.
    receipt r = shopreceipt();
    r.shop[3] = "TVA FR12345678901";
    r.till = "Caisse 2";
    r.time = "2027-01-05 17:02:45";
    r.number = 1043;
    // The 20% line comes before the 10% one on purpose of the tax table's order: the golden paper
    // lists the rates rising, 5.5%, 10%, 20%, not as they were sold. The two lines at 5.5% add up
    // to 410 + 330 = 740 gross, giving 39 tax and 701 net.
    r.lines = {{"Pain de seigle", 1, 410, 410, 550},
               {"Croissant", 3, 110, 330, 550},
               {"Jus d'orange pressé", 1, 300, 300, 2000},
               {"Thé vert 緑茶", 1, 250, 250, 1000}};
    r.total = 1290;
    r.pay = paykind::card;
    r.card = "4242";
    r.witness = "813:0a1b2c3d4e5f6071";
    return r;
}

// The paper of each, at 32, 42 and 48 characters.
const std::string cashgolden[] = {
    R"([init][drawer 0 25 250][codepage 19]      Boulangerie du Port
  12 rue du Quai, 29200 Brest
    SIRET 123 456 789 00012
--------------------------------
Till                    Caisse 1
Date         2027-01-05 08:30:12
Receipt No.                 1042
--------------------------------
Baguette tradition
  2 x 1.20           2.40   5.5%
Café crème
  1 x 2.50           2.50    10%
?? Éclair
  1 x 3.80           3.80   5.5%
Carte cadeau 20€
  1 x 20.00         20.00 no VAT
--------------------------------
TOTAL                      28.70
--------------------------------
VAT          Net     Tax   Gross
5.5%        5.88    0.32    6.20
10%         2.27    0.23    2.50
no VAT                     20.00
--------------------------------
Cash                       28.70
Cash given                 30.00
Change                      1.30
--------------------------------
      812:9f86d081884c7d65
[centre][qr model 2 size 6 level M: 812:9f86d081884c7d65][left][cut])",
    R"([init][drawer 0 25 250][codepage 19]           Boulangerie du Port
       12 rue du Quai, 29200 Brest
         SIRET 123 456 789 00012
------------------------------------------
Till                              Caisse 1
Date                   2027-01-05 08:30:12
Receipt No.                           1042
------------------------------------------
Baguette tradition
  2 x 1.20                     2.40   5.5%
Café crème
  1 x 2.50                     2.50    10%
?? Éclair
  1 x 3.80                     3.80   5.5%
Carte cadeau 20€
  1 x 20.00                   20.00 no VAT
------------------------------------------
TOTAL                                28.70
------------------------------------------
VAT            Net         Tax       Gross
5.5%          5.88        0.32        6.20
10%           2.27        0.23        2.50
no VAT                               20.00
------------------------------------------
Cash                                 28.70
Cash given                           30.00
Change                                1.30
------------------------------------------
           812:9f86d081884c7d65
[centre][qr model 2 size 6 level M: 812:9f86d081884c7d65][left][cut])",
    R"([init][drawer 0 25 250][codepage 19]              Boulangerie du Port
          12 rue du Quai, 29200 Brest
            SIRET 123 456 789 00012
------------------------------------------------
Till                                    Caisse 1
Date                         2027-01-05 08:30:12
Receipt No.                                 1042
------------------------------------------------
Baguette tradition
  2 x 1.20                           2.40   5.5%
Café crème
  1 x 2.50                           2.50    10%
?? Éclair
  1 x 3.80                           3.80   5.5%
Carte cadeau 20€
  1 x 20.00                         20.00 no VAT
------------------------------------------------
TOTAL                                      28.70
------------------------------------------------
VAT              Net           Tax         Gross
5.5%            5.88          0.32          6.20
10%             2.27          0.23          2.50
no VAT                                     20.00
------------------------------------------------
Cash                                       28.70
Cash given                                 30.00
Change                                      1.30
------------------------------------------------
              812:9f86d081884c7d65
[centre][qr model 2 size 6 level M: 812:9f86d081884c7d65][left][cut])",
};
// Same order as widths. Centred lines put the odd blank on the right: the shop name has 19
// characters, so at 32 it is indented by (32 - 19) / 2 = 6, at 42 by 11 and at 48 by 14.
const std::string cardgolden[] = {
    R"([init][codepage 19]      Boulangerie du Port
  12 rue du Quai, 29200 Brest
    SIRET 123 456 789 00012
       TVA FR12345678901
--------------------------------
Till                    Caisse 2
Date         2027-01-05 17:02:45
Receipt No.                 1043
--------------------------------
Pain de seigle
  1 x 4.10           4.10   5.5%
Croissant
  3 x 1.10           3.30   5.5%
Jus d'orange pressé
  1 x 3.00           3.00    20%
Thé vert ??
  1 x 2.50           2.50    10%
--------------------------------
TOTAL                      12.90
--------------------------------
VAT          Net     Tax   Gross
5.5%        7.01    0.39    7.40
10%         2.27    0.23    2.50
20%         2.50    0.50    3.00
--------------------------------
Card **** 4242             12.90
--------------------------------
      813:0a1b2c3d4e5f6071
[centre][qr model 2 size 6 level M: 813:0a1b2c3d4e5f6071][left][cut])",
    R"([init][codepage 19]           Boulangerie du Port
       12 rue du Quai, 29200 Brest
         SIRET 123 456 789 00012
            TVA FR12345678901
------------------------------------------
Till                              Caisse 2
Date                   2027-01-05 17:02:45
Receipt No.                           1043
------------------------------------------
Pain de seigle
  1 x 4.10                     4.10   5.5%
Croissant
  3 x 1.10                     3.30   5.5%
Jus d'orange pressé
  1 x 3.00                     3.00    20%
Thé vert ??
  1 x 2.50                     2.50    10%
------------------------------------------
TOTAL                                12.90
------------------------------------------
VAT            Net         Tax       Gross
5.5%          7.01        0.39        7.40
10%           2.27        0.23        2.50
20%           2.50        0.50        3.00
------------------------------------------
Card **** 4242                       12.90
------------------------------------------
           813:0a1b2c3d4e5f6071
[centre][qr model 2 size 6 level M: 813:0a1b2c3d4e5f6071][left][cut])",
    R"([init][codepage 19]              Boulangerie du Port
          12 rue du Quai, 29200 Brest
            SIRET 123 456 789 00012
               TVA FR12345678901
------------------------------------------------
Till                                    Caisse 2
Date                         2027-01-05 17:02:45
Receipt No.                                 1043
------------------------------------------------
Pain de seigle
  1 x 4.10                           4.10   5.5%
Croissant
  3 x 1.10                           3.30   5.5%
Jus d'orange pressé
  1 x 3.00                           3.00    20%
Thé vert ??
  1 x 2.50                           2.50    10%
------------------------------------------------
TOTAL                                      12.90
------------------------------------------------
VAT              Net           Tax         Gross
5.5%            7.01          0.39          7.40
10%             2.27          0.23          2.50
20%             2.50          0.50          3.00
------------------------------------------------
Card **** 4242                             12.90
------------------------------------------------
              813:0a1b2c3d4e5f6071
[centre][qr model 2 size 6 level M: 813:0a1b2c3d4e5f6071][left][cut])",
};

// The decoded paper without its marks.
std::string unmarked(const std::string &decoded) {
    std::string out;
    // No step in the loop header: the body moves i itself, past a whole mark or by one byte.
    for (std::size_t i = 0; i < decoded.size();) {
        bool mark = false;
        // Only these known openings count as marks, so any other bracket in a name or shop line
        // stays in the text. Those that carry arguments are matched up to the blank before them.
        for (const char *m : {"[init]", "[drawer ", "[codepage ", "[centre]", "[left]", "[cut]", "[qr "})
            mark = mark || decoded.compare(i, std::strlen(m), m) == 0;
        // An opening with no closing bracket after it is kept as plain text; without this check,
        // npos + 1 would wrap to 0 and the loop would start over for ever.
        if (mark && decoded.find(']', i) != std::string::npos)
            i = decoded.find(']', i) + 1;
        else
            out += decoded[i++];
    }
    return out;
}

}  // namespace

// One index picks both the width and its golden paper; the width is printed on failure to tell
// which of the three differs.
TEST(Receipt, CashReceiptsAtEachWidth) {
    for (std::size_t i = 0; i < std::size(widths); ++i)
        EXPECT_EQ(decodeescpos(escpos(cashreceipt(), widths[i])), cashgolden[i]) << widths[i];
}

TEST(Receipt, CardReceiptsAtEachWidth) {
    for (std::size_t i = 0; i < std::size(widths); ++i)
        EXPECT_EQ(decodeescpos(escpos(cardreceipt(), widths[i])), cardgolden[i]) << widths[i];
}

// The text is the paper line for line, and no line is wider than the paper.
TEST(Receipt, TheTextIsThePaper) {
    // The braced list keeps both temporaries alive for the whole loop, so the reference stays
    // valid.
    for (const receipt &r : {cashreceipt(), cardreceipt()})
        for (int w : widths) {
            std::string text = receipttext(r, w);
            EXPECT_EQ(text, unmarked(decodeescpos(escpos(r, w)))) << w;
            std::size_t start = 0;
            // Takes only lines that end in a newline. The last text line has one too, since on the
            // golden paper the witness line ends before the QR code's marks begin.
            for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
                std::string line = text.substr(start, end - start);
                std::size_t chars = 0;
                // Counts characters, not bytes, by leaving out UTF-8 continuation bytes (binary
                // 10xxxxxx). "Café crème" is 12 bytes but 10 characters, and a byte count would
                // call a full line too wide.
                for (char ch : line) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
                EXPECT_LE(chars, static_cast<std::size_t>(w)) << line;
            }
        }
}

// Each character code page 858 has goes as its byte; any other, a control,
// or bytes that are no UTF-8 as "?".
TEST(Receipt, NamesInCodePage858) {
    // A valid character the page lacks gives one "?" however long its encoding: the four-byte
    // emoji gives one. Bytes that are not valid UTF-8 give one "?" each, so the three-byte
    // overlong form gives three. A tab becomes a blank. Literals such as "a\x01" "b\x7F" are split
    // because a hex escape takes in all hex digits that follow, and b is one.
    struct {
        // The name as given, as receiptname returns it in UTF-8, and as the printer gets it in
        // code page 858.
        std::string name, shown, bytes;
    } cases[] = {
        {"Café", "Café", "Caf\x82"},
        {"20€", "20€", "20\xD5"},
        {"Ä ß ñ £ ¥", "Ä ß ñ £ ¥", "\x8E \xE1 \xA4 \x9C \xBE"},
        {"抹茶", "??", "??"},
        {"ı", "?", "?"},  // 850's 0xD5, which 858 gave to the euro
        {"a\tb", "a b", "a b"},
        {"a\x01"
         "b\x7F",
         "a?b?", "a?b?"},
        {"\xC2\x85", "?", "?"},  // a C1 control
        {"\xE2\x80\xAE"
         "x",
         "?x", "?x"},              // a bidi control
        {"\xFF\xC3", "??", "??"},  // no UTF-8
        {"\xC0\xAF", "??", "??"},
        {"\xE0\x80\xAF", "???", "???"},  // an overlong "/" of three bytes
        {"\xED\xA0\x80", "???", "???"},  // a surrogate        // an overlong "/"
        {"\xF0\x9F\x8D\x9E", "?", "?"},  // a bread emoji
    };
    for (auto &k : cases) {
        EXPECT_EQ(receiptname(k.name), k.shown) << k.name;
        receipt r;
        r.lines = {{k.name, 1, 100, 100, -1}};
        std::string bytes = escpos(r, 42);
        // The newlines on both sides require the name to stand alone on its line, with nothing
        // before or after it.
        EXPECT_NE(bytes.find("\n" + k.bytes + "\n"), std::string::npos) << k.name;
    }
}

// The drawer opens before anything is printed; never for a copy, and
// never unless asked.
TEST(Receipt, TheDrawerPulseComesFirst) {
    // The length is given because the third byte is NUL; built from the bare literal, the string
    // would end after two bytes. The last two bytes are the 25 and 250 of the golden paper's
    // drawer mark.
    const std::string pulse("\x1bp\x00\x19\xfa", 5);
    receipt r = cashreceipt();
    // Ten bytes: two for init, five for the pulse, three to choose code page 19 (0x13).
    EXPECT_EQ(escpos(r, 42).substr(0, 10), "\x1b@" + pulse + "\x1bt\x13");
    // The drawer is still asked for here, so it is the duplicate flag alone that holds the pulse
    // back.
    r.duplicate = true;
    EXPECT_EQ(escpos(r, 42).find("\x1bp"), std::string::npos);
    // A fresh receipt drops the duplicate flag, so that the missing pulse below can only come from
    // drawer being false.
    r = cashreceipt();
    r.drawer = false;
    EXPECT_EQ(escpos(r, 42).substr(0, 5), "\x1b@\x1bt\x13");
    EXPECT_EQ(escpos(r, 42).find("\x1bp"), std::string::npos);
}

// The QR code's commands byte for byte, then the cut that ends the paper.
TEST(Receipt, TheWitnessIsAQrCodeThenTheCut) {
    std::string bytes = escpos(cardreceipt(), 42);
    const std::string witness = "813:0a1b2c3d4e5f6071";
    // Each piece has its length spelled out because several contain NUL bytes. In order: centre,
    // model 2, size 6, error level M, store the data, print it, back to left, cut. The store
    // command's length byte counts the three bytes "1P0" as well as the witness, here 20 + 3 = 23;
    // its high byte is fixed at 0, so this form holds only for a witness of up to 252 bytes.
    const std::string qr = std::string(
                               "\x1b"
                               "a\x01",
                               3) +
                           std::string(
                               "\x1d(k\x04\x00"
                               "1A2\x00",
                               9) +
                           std::string(
                               "\x1d(k\x03\x00"
                               "1C\x06",
                               8) +
                           std::string(
                               "\x1d(k\x03\x00"
                               "1E1",
                               8) +
                           std::string("\x1d(k", 3) + static_cast<char>(witness.size() + 3) +
                           std::string(
                               "\x00"
                               "1P0",
                               4) +
                           witness +
                           std::string(
                               "\x1d(k\x03\x00"
                               "1Q0",
                               8) +
                           std::string(
                               "\x1b"
                               "a\x00",
                               3) +
                           std::string("\x1dV\x42\x00", 4);
    // Must stop the test: with fewer bytes, the subtraction below would wrap round and substr
    // would throw.
    ASSERT_GE(bytes.size(), qr.size());
    // Comparing the very end of the output also proves that nothing is sent after the cut.
    EXPECT_EQ(bytes.substr(bytes.size() - qr.size()), qr);
    // The text form shows the witness as a centred line: (42 - 20) / 2 = 11 blanks.
    EXPECT_NE(receipttext(cardreceipt(), 42).find("\n           " + witness + "\n"), std::string::npos);
}

// A copy says so at its top and its end; the payment shows as it was made.
TEST(Receipt, CopiesAndPayments) {
    // Centred at 32 characters: the mark has 17, so (32 - 17) / 2 = 7 blanks.
    const std::string mark = "       *** DUPLICATE ***\n";
    receipt copy = cashreceipt();
    copy.duplicate = true;
    std::string text = receipttext(copy, 32);
    EXPECT_EQ(text.substr(0, mark.size()), mark);
    EXPECT_EQ(text.substr(text.size() - mark.size()), mark);
    EXPECT_EQ(receipttext(cashreceipt(), 32).find("DUPLICATE"), std::string::npos);
    struct {
        paykind pay;
        // What the customer handed over, in cents; -1 when it was not recorded, and then no "Cash
        // given" line is printed.
        long long given;
        // The card's last digits are text so that leading zeros survive, as in "0042"; when empty,
        // the line reads "(terminal)" instead.
        std::string card, shown, absent;
    } cases[] = {
        {paykind::cash, 3000, "", "Cash given                 30.00\nChange                      1.30\n",
         "Card"},
        {paykind::cash, -1, "", "\nCash                       28.70\n", "Cash given"},
        {paykind::card, -1, "", "\nCard (terminal)            28.70\n", "Cash"},
        {paykind::card, -1, "0042", "\nCard **** 0042             28.70\n", "terminal"},
    };
    for (auto &k : cases) {
        // Each case changes only the payment fields of the cash sale, so the total stays 28.70
        // throughout.
        receipt r = cashreceipt();
        r.pay = k.pay;
        r.cashgiven = k.given;
        r.card = k.card;
        std::string t = receipttext(r, 32);
        EXPECT_NE(t.find(k.shown), std::string::npos) << t;
        // Looks from the total onwards, since the payment is printed below it and item names above
        // should not count.
        EXPECT_EQ(t.find(k.absent, t.find("TOTAL")), std::string::npos) << t;
    }
}

// The receipt's tax per rate is the report's: one rule, rounded half away
// from zero.
TEST(Receipt, TheTaxRule) {
    // Gross includes the tax, so the tax is gross * vat / (10000 + vat): 620 at 550 gives 32.3, so
    // 32. 21 at 10000 gives exactly 10.5, which goes to 11, and -21 to -11, so a refund cancels
    // its sale. The last case is the largest long long: a sixth of it fits, but multiplying it by
    // 2000 first in that type would overflow.
    struct {
        long long gross;
        int vat;
        long long tax;
    } cases[] = {{620, 550, 32},  {-620, 550, -32},
                 {21, 10000, 11}, {-21, 10000, -11},
                 {300, 2000, 50}, {0, 2000, 0},
                 {1, 1000, 0},    {9223372036854775807LL, 2000, 1537228672809129301LL}};
    for (auto &k : cases) EXPECT_EQ(taxof(k.gross, k.vat), k.tax) << k.gross << " " << k.vat;
}

TEST(Receipt, Widths) {
    // Includes the numbers just below and above each accepted width, so neither a range check nor
    // rounding to the nearest width would pass.
    for (int w : {0, 31, 33, 40, 41, 43, 47, 49, 80}) EXPECT_FALSE(receiptwidth(w)) << w;
    for (int w : widths) EXPECT_TRUE(receiptwidth(w)) << w;
}
