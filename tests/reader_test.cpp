// The journal's one reader, against the journal library alone: what each
// line is (a whole row, a torn line or a break), the one header-start rule,
// CR LF line ends, and a read that fails part-way.
#include "journal/reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "journal/archives.h"
#include "journal/chain.h"
#include "journal/format.h"
#include "journal/values.h"

using namespace ovenlark;

namespace {

const char stamp[] = "2026-12-22T09:00:00.000+01:00";
const char run[] = "0123456789abcdef";

// A whole chained row as the writer makes it, without its line end: seq
// 12, a name the writer quotes.
std::string wholerow() {
    journalrow r;
    r.event = "sale";
    r.serial = "3";
    r.name = "Tea, \"green\"";
    r.quantity = "1";
    r.amount = "2.25";
    r.payment = "cash";
    chainlink prev, next;
    prev.seq = 11;
    std::string line = formatrow(journalform::chained, stamp, run, r, prev, next);
    line.pop_back();
    return line;
}

// The same row with its seq put as given and its chain made again from the
// row before, as a forger who knows the definition would.
std::string reseq(const std::string &row, const std::string &seq) {
    std::size_t chainat = row.rfind(','), seqat = row.rfind(',', chainat - 1);
    std::string body = row.substr(0, seqat + 1) + seq + ",";
    char chain[65];
    chainof(chainlink().chain, body.data(), body.size(), chain);
    return body + chain;
}

linekind kindof(const std::string &text, journalform form = journalform::chained, bool ended = true) {
    journalline l;
    l.text = text;
    l.ended = ended;
    classifyline(form, l);
    return l.kind;
}

// A file of the bytes, open for reading.
int memfile(const std::string &bytes) {
    int fd = memfd_create("reader-test", 0);
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
    return fd;
}

}  // namespace

// Every cut of a whole row, wherever it falls, is torn; the row itself,
// with or without its line end, is whole with its link.
TEST(Reader, EveryProperPrefixOfARowIsTorn) {
    const std::string row = wholerow();
    journalline l;
    l.text = row;
    classifyline(journalform::chained, l);
    ASSERT_EQ(l.kind, linekind::whole) << l.why;
    EXPECT_EQ(l.link.seq, 12);
    EXPECT_EQ(std::string(l.link.chain), row.substr(row.size() - 64));
    EXPECT_EQ(l.time, stamp);
    EXPECT_EQ(l.event, "sale");
    for (std::size_t cut = 1; cut < row.size(); ++cut)
        for (bool ended : {false, true})
            EXPECT_EQ(kindof(row.substr(0, cut), journalform::chained, ended), linekind::torn)
                << cut << ": " << row.substr(0, cut);
    std::string old = std::string(stamp) + "," + run + ",sale,3,Bun,1,2.25,cash,,4,";
    EXPECT_EQ(kindof(old, journalform::old), linekind::whole);
    for (std::size_t cut = 1; cut < old.size() - 1; ++cut)
        EXPECT_EQ(kindof(old.substr(0, cut), journalform::old), linekind::torn) << old.substr(0, cut);
}

// A line with every field and a chain whose seq or time is not the
// writer's is an edit, never a tear; so is anything that is no row's start.
TEST(Reader, AnEditIsABreakNeverATear) {
    const std::string row = wholerow();
    std::string upper = row;
    upper.back() = 'A';
    struct {
        const char *what;
        std::string text;
        const char *why;
    } cases[] = {
        {"seq 06", reseq(row, "06"), "edited: its seq is not a row's number"},
        {"seq x", reseq(row, "x"), "edited: its seq is not a row's number"},
        {"seq 0", reseq(row, "0"), "edited: its seq is not a row's number"},
        {"an empty seq", reseq(row, ""), "edited: its seq is not a row's number"},
        {"seq -1", reseq(row, "-1"), "edited: its seq is not a row's number"},
        {"a time cut short", row.substr(1), "edited: no time"},
        {"a chain in capitals", upper, "edited: its chain is not 64 lowercase hex digits"},
        {"a chain too long", row + "0", "edited: its chain is not 64 lowercase hex digits"},
        {"a field more", row + ",", "edited: more fields than a row has"},
        {"a quote that closes early", "\"" + row, "edited: its quotes are not the journal's"},
        {"a text put in", "hello, I was here", "edited: no time"},
        {"an empty line", "", "edited: an empty line"},
    };
    // A time no clock shows is an edit too, in the row's own bytes.
    auto retime = [&](const char *time) { return std::string(time) + row.substr(sizeof stamp - 1); };
    for (const char *time : {"2026-02-30T09:00:00.000+01:00", "2026-12-22T24:00:00.000+01:00",
                             "2026-12-22T09:60:00.000+01:00", "2026-12-22T09:00:61.000+01:00",
                             "2026-12-22T09:00:00.000+15:00", "2026-12-22T09:00:00.000+01:60"}) {
        journalline l;
        l.text = retime(time);
        l.ended = true;
        classifyline(journalform::chained, l);
        EXPECT_EQ(l.kind, linekind::broken) << time;
    }
    for (const char *time : {"2024-02-29T23:59:60.999-12:00", "2026-12-22T00:00:00.000+14:00"}) {
        journalline l;
        l.text = retime(time);
        l.ended = true;
        classifyline(journalform::chained, l);
        EXPECT_EQ(l.kind, linekind::whole) << time;
    }
    for (auto &k : cases) {
        journalline l;
        l.text = k.text;
        l.ended = true;
        classifyline(journalform::chained, l);
        EXPECT_EQ(l.kind, linekind::broken) << k.what;
        EXPECT_STREQ(l.why, k.why) << k.what;
    }
    journalline l;
    l.overlong = true;
    l.text = row;
    classifyline(journalform::chained, l);
    EXPECT_EQ(l.kind, linekind::broken);
}

// One rule for a file with no rows yet: the start of a header of either
// form, NULs after it or none.
TEST(Reader, OnlyTheStartOfAHeaderIsAJournalWithNoRows) {
    std::string chained(headerof(journalform::chained)), old(headerof(journalform::old));
    struct {
        std::string content;
        bool norows;
    } cases[] = {
        {"", true},
        {"time,run,ev", true},
        {std::string("time,run,ev") + std::string(200, '\0'), true},
        {std::string(30, '\0'), true},
        {chained.substr(0, chained.size() - 1), true},
        {old.substr(0, old.size() - 1), true},
        {chained, false},
        {std::string("time,run") + std::string(10, '\0') + "x", false},
        {"name,price", false},
        {"time,run,ev\n", false},
    };
    for (auto &k : cases) EXPECT_EQ(onlyheaderstart(k.content), k.norows) << k.content;
}

// A CR before a line end is part of the line end, in the header and every
// row; the classifier sees the same line either way.
TEST(Reader, ACrLfJournalReadsAsAnLfOne) {
    const std::string row = wholerow();
    for (const char *end : {"\n", "\r\n"}) {
        std::string header(headerof(journalform::chained));
        header.insert(header.size() - 1, end[1] ? "\r" : "");
        int fd = memfile(header + row + end + row.substr(0, 40) + end + row + "\r");
        journalreader r;
        ASSERT_EQ(startreading(r, systemfiles(), fd), "") << end;
        EXPECT_EQ(r.form, journalform::chained);
        std::vector<linekind> kinds;
        for (journalline l; nextline(r, l);) {
            kinds.push_back(l.kind);
            if (l.kind == linekind::whole) {
                EXPECT_EQ(l.text, row);
            }
        }
        EXPECT_EQ(kinds, (std::vector<linekind>{linekind::whole, linekind::torn, linekind::whole})) << end;
        EXPECT_EQ(readerror(r), "");
        close(fd);
    }
}

// Every read goes through the file calls: one that fails part-way through
// the file ends the reading with its reason.
TEST(Reader, AReadThatFailsPartWayIsTold) {
    static int reads;
    filecalls failing = systemfiles();
    failing.pread = [](int fd, void *data, size_t size, off_t at) -> ssize_t {
        if (++reads == 2) {
            errno = EIO;
            return -1;
        }
        return pread(fd, data, size, at);
    };
    std::string text(headerof(journalform::chained));
    const std::string row = wholerow() + "\n";
    while (text.size() < 200 * 1024) text += row;
    int fd = memfile(text);
    reads = 0;
    journalreader r;
    ASSERT_EQ(startreading(r, failing, fd), "");
    long lines = 0;
    for (journalline l; nextline(r, l);) ++lines;
    EXPECT_GT(lines, 0);
    EXPECT_LT(lines, static_cast<long>(text.size() / row.size()));
    EXPECT_EQ(readerror(r), "cannot read it: Input/output error");
    close(fd);
}

// The one seq parse: a whole number from 1, as the writer writes it.
TEST(Chain, ASeqIsAWholeNumberFromOneWithoutALeadingZero) {
    long long seq = 0;
    EXPECT_TRUE(seqfield("1", seq));
    EXPECT_EQ(seq, 1);
    EXPECT_TRUE(seqfield("123456789012345678", seq));
    EXPECT_EQ(seq, 123456789012345678);
    for (const char *bad : {"", "0", "06", "x", "-1", "+1", "1 ", "1234567890123456789"})
        EXPECT_FALSE(seqfield(bad, seq)) << bad;
    EXPECT_TRUE(seqstart(""));
    EXPECT_FALSE(seqstart("0"));
}

// Each field kind has one parse, which the catalogue file and the replay
// share: the rate the stricter way, as the journal writes it.
TEST(Values, EachFieldKindReadsOneWay) {
    struct {
        const char *text;
        bool ok;
        int hundredths;
    } rates[] = {{"7", true, 700},  {"7.5", true, 750}, {"007", true, 700},  {"100", true, 10000},
                 {"0.05", true, 5}, {"7.", false, 0},   {"0100", false, 0},  {"100.01", false, 0},
                 {".5", false, 0},  {"", false, 0},     {"7.125", false, 0}, {"-1", false, 0}};
    for (auto &k : rates) {
        int v = -2;
        EXPECT_EQ(vatfield(k.text, v), k.ok) << k.text;
        EXPECT_EQ(v, k.ok ? k.hundredths : -2) << k.text;
    }
    float price = 0;
    EXPECT_EQ(pricefield("0.125", price), priceread::ok);
    EXPECT_EQ(price, 0.125f);
    EXPECT_EQ(pricefield("1e+30", price), priceread::ok);
    EXPECT_EQ(pricefield("1e39", price), priceread::notfinite);
    for (const char *bad : {"", "inf", "nan", "1,5", "0x10", "1e"})
        EXPECT_EQ(pricefield(bad, price), priceread::notanumber) << bad;
    long long cents = 0;
    EXPECT_TRUE(centsof("-240.46", cents));
    EXPECT_EQ(cents, -24046);
    for (const char *bad : {"", "1.5", "1.500", "x.00", "-.00"}) EXPECT_FALSE(centsof(bad, cents)) << bad;
    int n = 0;
    EXPECT_TRUE(wholenumber("-12", n));
    EXPECT_EQ(n, -12);
    for (const char *bad : {"", "1x", "+1", "99999999999"}) EXPECT_FALSE(wholenumber(bad, n)) << bad;
    EXPECT_TRUE(isrunid("0123456789abcdef"));
    EXPECT_FALSE(isrunid("0123456789ABCDEF"));
    EXPECT_TRUE(isdate("2024-02-29"));
    EXPECT_FALSE(isdate("2023-02-29"));
}

// The list fields' one text form, both ways; every other text is refused.
TEST(Values, TheTaxesAndTheContinuesFieldsRoundTripAndRefuseTheRest) {
    std::vector<taxline> lines{{700, 107000, 7000}, {1900, 11900, 1900}, {-1, 500, 0}};
    std::string text = taxestext(lines);
    EXPECT_EQ(text, "7:1070.00:70.00;19:119.00:19.00;none:5.00:0.00");
    std::vector<taxline> back;
    ASSERT_TRUE(taxesof(text, back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].vat, 1900);
    EXPECT_EQ(back[1].gross, 11900);
    EXPECT_EQ(back[2].vat, -1);
    EXPECT_TRUE(taxesof("", back));
    EXPECT_TRUE(back.empty());
    for (const char *bad : {"19:1.00:0.16;7:1.00:0.07", "7:1.00:0.07;7:1.00:0.07",
                            "none:1.00:0.00;7:1.00:0.07", "none:1.00:0.01", "7:1.00", "7:1.00:0.07;",
                            "7:1.00:0.07:1", "7.:1.00:0.07", "7:1.0:0.07", "7:100000000000.01:0.00"}) {
        back.assign(1, taxline{});
        EXPECT_FALSE(taxesof(bad, back)) << bad;
        EXPECT_EQ(back.size(), 1u) << bad;
    }

    const std::string hex(64, 'a');
    continuation c;
    ASSERT_TRUE(continuesof("57:" + hex, c));
    EXPECT_TRUE(c.chained);
    EXPECT_EQ(c.seq, 57);
    EXPECT_EQ(continuestext(c), "57:" + hex);
    ASSERT_TRUE(continuesof("sha256:" + hex + ":12", c));
    EXPECT_FALSE(c.chained);
    EXPECT_EQ(c.lines, 12);
    EXPECT_EQ(continuestext(c), "sha256:" + hex + ":12");
    for (std::string bad :
         {"057:" + hex, "57:" + hex.substr(1), "57:" + std::string(64, 'A'), "sha256:" + hex,
          "sha256:" + hex + ":0", "md5:" + hex + ":3", std::string("57"), std::string()})
        EXPECT_FALSE(continuesof(bad, c)) << bad;
}

// Only names of exactly the pattern are a journal's archives, oldest Z first.
TEST(Archives, OnlyThePatternsNamesAreArchivesInZOrder) {
    char pattern[] = "/tmp/ovenlark-archives-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    EXPECT_EQ(archivename("journal.csv", "2027-01-04", 12), "journal-2027-01-04-z12.csv");
    EXPECT_EQ(archivename("till", "2027-01-04", 1), "till-2027-01-04-z1.csv");
    const char *names[] = {
        "journal-2027-01-04-z12.csv", "journal-2027-01-03-z2.csv",     "journal-2027-01-03-z02.csv",
        "journal-2027-02-30-z3.csv",  "journal-2027-01-03-z.csv",      "journal-2027-01-03-z4.csv~",
        "journal-2027-1-03-z5.csv",   "other-2027-01-03-z6.csv",       "journal.csv",
        "journal-2027-01-03-z0.csv",  "journal-2027-01-05-z13.csv.tmp"};
    for (const char *n : names) close(open((dir + "/" + n).c_str(), O_CREAT | O_WRONLY, 0600));
    std::string err;
    std::vector<archive> found = listarchives(systemfiles(), dir + "/journal.csv", err);
    EXPECT_EQ(err, "");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "journal-2027-01-03-z2.csv");
    EXPECT_EQ(found[0].z, 2);
    EXPECT_EQ(found[1].path, dir + "/journal-2027-01-04-z12.csv");
    EXPECT_EQ(found[1].date, "2027-01-04");
    found = listarchives(systemfiles(), dir + "/nothere/journal.csv", err);
    EXPECT_TRUE(found.empty());
    EXPECT_NE(err, "");
    for (const char *n : names) unlink((dir + "/" + n).c_str());
    rmdir(dir.c_str());
}
