/*
 * Checks how catalogue text turns into items and back, and how unacceptable input is answered. The
 * parser returns a complaint as a string, empty on success, and hands the items back through a
 * vector; most tests feed it text held in memory. The file reader answers in the same way but also
 * judges the file's type, mode and owner, so its test works in a temporary folder. The last test
 * takes the whole round: text to items, items into a catalogue, catalogue to text. The tests share
 * no state, but inside a test a vector is often reused from one parse to the next.
 */
#include "counter/cataloguefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

TEST(CatalogueFile, AGoodFileIsTakenAsWritten) {
    std::vector<stockitem> items;
    // One text packs in the tolerated variations: a UTF-8 byte order mark before the header, CRLF
    // and LF line ends mixed, doubled quotes inside a quoted name, and a last row with no line
    // end. Prices may have a plus sign, a bare point at either end or an exponent.
    std::string text =
        "\xEF\xBB\xBF"
        "serial,name,price,stock,vat\r\n"
        "12, Rye loaf ,3.5,40,7\n"
        "-7,\"Tea, \"\"green\"\"\",+.25,0,\r\n"
        "2147483647,Crème brûlée,1e2,2147483647,100\n"
        "-2147483648,\"Scone\",-0,000,19.5\n"
        "3,\xe6\xa1\x9c\xe9\xa4\x85,7.,1,0.05";
    ASSERT_EQ(parsecatalogue(text, "c.csv", items), "");
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].serial, 12);
    EXPECT_EQ(items[0].name, " Rye loaf ");  // spaces are part of a field
    EXPECT_EQ(items[0].price, 3.5f);
    EXPECT_EQ(items[0].stock, 40);
    // Rates are held as whole hundredths of a percent, so 7 becomes 700 and, further down, 19.5
    // becomes 1950 and 0.05 becomes 5.
    EXPECT_EQ(items[0].vat, 700);
    EXPECT_EQ(items[1].name, "Tea, \"green\"");
    EXPECT_EQ(items[1].price, 0.25f);
    // The row ends in a comma, so its rate field is there but empty. That reads as -1, which stays
    // distinct from a written rate of 0.
    EXPECT_EQ(items[1].vat, -1);
    EXPECT_EQ(items[2].serial, 2147483647);
    EXPECT_EQ(items[2].name, "Crème brûlée");
    EXPECT_EQ(items[2].price, 100.0f);
    EXPECT_EQ(items[2].vat, 10000);
    // Both ends of the signed 32-bit range are valid serials. This row's price of -0 also passes,
    // although -0.001 is refused as negative in the next test.
    EXPECT_EQ(items[3].serial, -2147483648);
    EXPECT_EQ(items[3].stock, 0);
    EXPECT_EQ(items[3].vat, 1950);
    EXPECT_EQ(items[4].vat, 5);
    // Without the rate column, and with the blank lines an editor leaves
    // at the end.
    ASSERT_EQ(parsecatalogue("serial,name,price,stock\n5,Bun,1,2\n\n\r\n", "c.csv", items), "");
    // The vector still held the five items of the first parse, so a size of 1 shows that a parse
    // replaces what was there instead of adding to it.
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].vat, -1);
}

// Each bad row is refused in one line naming the file, the line and the field.
TEST(CatalogueFile, EachKindOfBadRowIsRefused) {
    const std::string head = "serial,name,price,stock,vat\n";
    struct {
        std::string text;
        std::string complaint;  // after "ovenlark: the catalogue file c.csv "
    } cases[] = {
        {"", "line 1: the header is not serial,name,price,stock or serial,name,price,stock,vat"},
        {"serial,name,price\n", "line 1: the header is not"},
        {"serial,name,price,stock,vat,note\n", "line 1: the header is not"},
        {"serial, name,price,stock\n", "line 1: the header is not"},
        {head, "line 2: the file holds no item"},
        {head + "1,Bun,1,2\n", "line 2: has 4 field(s), the header 5"},
        {head + "1,Bun,1,2,,\n", "line 2: has 6 field(s), the header 5"},
        {head + "1,Bun,1,2,\n\n2,Roll,1,2,\n", "line 3: has 1 field(s), the header 5"},
        {head + "x,Bun,1,2,\n", "line 2: the serial is not a signed 32-bit whole number"},
        {head + " 1,Bun,1,2,\n", "line 2: the serial is not a signed 32-bit whole number"},
        {head + "2147483648,Bun,1,2,\n", "line 2: the serial is not a signed 32-bit whole number"},
        {head + ",Bun,1,2,\n", "line 2: the serial is not a signed 32-bit whole number"},
        {head + "0,Bun,1,2,\n", "line 2: the serial is 0, which the order prompt takes as back"},
        {head + "1,Bun,1,2,\n\"a\nb\",x,1,1,\n1,Bun,1,2,\n",
         "line 3: the serial is not a signed 32-bit whole number"},
        {head + "1,Bun,1,2,\n2,Roll,1,2,\n1,Bap,1,2,\n", "line 4: the serial 1 is already on line 2"},
        {head + "1,,1,2,\n", "line 2: the name is empty"},
        {head + "1,1234567890123456789012345,1,2,\n", "line 2: the name is longer than 24 bytes"},
        {head + "1,\"Bun\x1b[2J\",1,2,\n",
         "line 2: the name holds a control byte other than a tab, or a bidi control, or is not valid UTF-8"},
        {head + "1,Bun\xe2\x80\xae,1,2,\n",
         "line 2: the name holds a control byte other than a tab, or a bidi"},
        {head + "1,Bun\xe2\x81\xa6,1,2,\n",
         "line 2: the name holds a control byte other than a tab, or a bidi"},
        {head + "1,\"B\nun\",1,2,\n", "line 2: the name holds a control byte"},
        {head + "1,B\xc3,1,2,\n", "line 2: the name holds a control byte"},
        {head + "1,B\xc2\x9b,1,2,\n", "line 2: the name holds a control byte"},
        {head + "1,B\"un,1,2,\n", "line 2: the name holds a quote but is not quoted"},
        {head + "1,\"Bun\"x,1,2,\n", "line 2: the name goes on after its closing quote"},
        {head + "1,\"Bun,1,2,\n", "line 2: the name opens a quote that is never closed"},
        {head + "1,Bun,1.2.3,2,\n", "line 2: the price is not a plain decimal number"},
        {head + "1,Bun, 1,2,\n", "line 2: the price is not a plain decimal number"},
        {head + "1,Bun,1e,2,\n", "line 2: the price is not a plain decimal number"},
        {head + "1,Bun,.,2,\n", "line 2: the price is not a plain decimal number"},
        {head + "1,Bun,nan,2,\n", "line 2: the price is not a plain decimal number"},
        {head + "1,Bun,0x10,2,\n", "line 2: the price is not a plain decimal number"},
        {head + "1,Bun,,2,\n", "line 2: the price is not a plain decimal number"},
        {head + "1,Bun,1e39,2,\n", "line 2: the price is too large for the till"},
        {head + "1,Bun,-1,2,\n", "line 2: the price is negative"},
        {head + "1,Bun,-0.001,2,\n", "line 2: the price is negative"},
        {head + "1,Bun,1e17,2,\n", "line 2: the price is past the most the till takes, 100000000000.00"},
        {head + "1,Bun,1e18,2,\n", "line 2: the price is past the most the till takes"},
        {head + "1,Bun,100000008192,2,\n", "line 2: the price is past the most the till takes"},
        // As written, though single precision rounds it back to the bound.
        {head + "1,Bun,100000000000.01,2,\n", "line 2: the price is past the most the till takes"},
        {head + "1,Bun,1,-1,\n", "line 2: the stock is not a whole number from 0 to 2147483647"},
        {head + "1,Bun,1,+1,\n", "line 2: the stock is not a whole number from 0 to 2147483647"},
        {head + "1,Bun,1,2147483648,\n", "line 2: the stock is not a whole number from 0 to 2147483647"},
        {head + "1,Bun,1,1.5,\n", "line 2: the stock is not a whole number from 0 to 2147483647"},
        {head + "1,Bun,1,2,100.01\n",
         "line 2: the vat is not a percentage from 0 to 100 with at most two decimals"},
        {head + "1,Bun,1,2,7.125\n", "line 2: the vat is not a percentage"},
        {head + "1,Bun,1,2,-1\n", "line 2: the vat is not a percentage"},
        {head + "1,Bun,1,2,7%\n", "line 2: the vat is not a percentage"},
        {head + "1,Bun,1,2,.5\n", "line 2: the vat is not a percentage"},
    };
    for (auto &k : cases) {
        std::vector<stockitem> items;
        std::string complaint = parsecatalogue(k.text, "c.csv", items);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. It lets a case give just the beginning of a long complaint.
        EXPECT_EQ(complaint.rfind("ovenlark: the catalogue file c.csv " + k.complaint, 0), 0u)
            << k.text << "\n"
            << complaint;
        // Some of the names and serials above contain a line break themselves; it must not get
        // into the complaint.
        EXPECT_EQ(complaint.find('\n'), std::string::npos) << complaint;
    }
}

// Up to the money bound a price is taken (the single nearest 1e11 lies
// just under it); a file holds at most 10,000 items, so that a first start
// from it stays small.
TEST(CatalogueFile, PricesUpToTheBoundAndTenThousandItems) {
    std::vector<stockitem> items;
    ASSERT_EQ(
        parsecatalogue("serial,name,price,stock\n1,A,1e11,1\n2,B,99999997952,1\n3,C,0,1\n", "c.csv", items),
        "");
    EXPECT_EQ(items[0].price, 1e11f);
    // Near 1e11 single-precision values lie 8192 apart, and 99999997952 is the one closest to it,
    // so both rows end up with the same price.
    EXPECT_EQ(items[1].price, 1e11f);
    std::string text = "serial,name,price,stock\n";
    for (int i = 1; i <= 10000; ++i) text += std::to_string(i) + ",Bun,1,1\n";
    EXPECT_EQ(parsecatalogue(text, "c.csv", items), "");
    EXPECT_EQ(items.size(), 10000u);
    EXPECT_EQ(parsecatalogue(text + "10001,Bun,1,1\n", "c.csv", items),
              "ovenlark: the catalogue file c.csv line 10002: is past the 10000 items a catalogue may hold");
}

TEST(CatalogueFile, RatesAndPricesWriteBackAsRead) {
    struct {
        const char *text;
        int hundredths;
        const char *shortest;
    } cases[] = {{"0", 0, "0"},         {"7", 700, "7"},          {"7.5", 750, "7.5"},
                 {"7.50", 750, "7.5"},  {"19.25", 1925, "19.25"}, {"0.05", 5, "0.05"},
                 {"100", 10000, "100"}, {"100.00", 10000, "100"}, {"007", 700, "7"}};
    for (auto &k : cases) {
        // Starts at a value that is neither a rate in the table nor the -1 for no rate, so a call
        // that left it unset would show.
        int v = -2;
        EXPECT_TRUE(vatfield(k.text, v)) << k.text;
        EXPECT_EQ(v, k.hundredths) << k.text;
        // Writing gives the shortest form, not the original spelling: 7.50 and 7.5 both become 750
        // and come back as 7.5, and 007 comes back as 7.
        EXPECT_EQ(vattext(v), k.shortest) << k.text;
    }
    EXPECT_EQ(vattext(-1), "");
    // 120.23 has no exact single-precision form; the text must be the short decimal, not the long
    // expansion of the stored value.
    EXPECT_EQ(pricetext(120.23f), "120.23");
    EXPECT_EQ(pricetext(0.1f), "0.1");
    // The writer does not apply the parser's 1e11 bound.
    EXPECT_EQ(pricetext(1e30f), "1e+30");
}

TEST(CatalogueFile, TheFileFollowsTheSettingsRule) {
    tempdir dir;
    std::string path = dir.file("c.csv");
    std::ofstream(path) << "serial,name,price,stock\n5,Bun,1,2\n";
    std::vector<stockitem> items;
    // What decides is the write bit of group or others: 0664 has the first, 0646 and 0602 the
    // second. Being readable by others is fine, and so is a file its owner cannot write.
    struct {
        mode_t mode;
        bool taken;
    } cases[] = {{0644, true}, {0600, true}, {0400, true}, {0664, false}, {0646, false}, {0602, false}};
    for (auto &k : cases) {
        // The mode is set by chmod because the umask affects the mode a file is created with, but
        // not this call.
        chmod(path.c_str(), k.mode);
        std::string complaint = readcataloguefile(path, items);
        EXPECT_EQ(complaint, k.taken ? ""
                                     : "ovenlark: the catalogue file " + path +
                                           " can be written by others than its owner: chmod go-w " + path)
            << std::oct << k.mode;
    }
    EXPECT_EQ(readcataloguefile(dir.path, items),
              "ovenlark: the catalogue file " + dir.path + " is not a regular file");
    EXPECT_EQ(readcataloguefile(dir.file("none.csv"), items),
              "ovenlark: the catalogue file " + dir.file("none.csv") +
                  " cannot be read: No such file or directory");
    // Nothing ever opens this fifo for writing, so a plain blocking open for reading would hang
    // the test here instead of returning a complaint.
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readcataloguefile(fifo, items),
              "ovenlark: the catalogue file " + fifo + " is not a regular file");
    // Giving a file away needs root, so for other users the test ends here. Checks added below
    // this line would be skipped for them.
    if (geteuid() != 0) return;
    // The loop left the mode at 0602, which is refused for its write bit; 0644 leaves the owner as
    // the sole ground for complaint.
    chmod(path.c_str(), 0644);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(readcataloguefile(path, items),
              "ovenlark: the catalogue file " + path +
                  " is owned by user 65534, not by you or root: remove it, or use a file of your own");
}

// What the file's format writes reads back as the same items, and writes
// out again as the same bytes.
TEST(CatalogueFile, TheTextReadsBackAsTheSameItems) {
    // The text is already in the form the writer uses, with quotes just where a name has a comma
    // or a quote, so bytes can be compared. The serials run 12, -7, 9 to show that the file's
    // order is kept and not sorted.
    std::string text =
        "serial,name,price,stock,vat\n"
        "12, Rye loaf ,3.5,40,7\n"
        "-7,\"Tea, \"\"green\"\"\",0.1,0,\n"
        "9,Bun,1e+10,2147483647,19.25\n";  // the shortest form of 1e10 has an exponent
    std::vector<stockitem> items;
    ASSERT_EQ(parsecatalogue(text, "c.csv", items), "");
    catalogue cat;
    loadcatalogue(cat, items);
    EXPECT_EQ(cataloguetext(cat), text);
    EXPECT_EQ(findfood(cat, 9)->vat, 1925);
    EXPECT_EQ(findfood(cat, -7)->vat, -1);
    seedfood(cat);
    std::string seed = cataloguetext(cat);
    // The header takes 28 bytes, the first row 28 and the second 26, which makes 82. Changing
    // either seed row's length means changing this number.
    EXPECT_EQ(seed.substr(0, 82),
              "serial,name,price,stock,vat\n5,Birthday Cakes,120.23,23,\n6,Pancakes    ,100.67,13,\n");
    // The seed's names are padded with spaces, so its round trip relies on spaces being kept as
    // part of the field.
    ASSERT_EQ(parsecatalogue(seed, "c.csv", items), "");
    loadcatalogue(cat, items);
    EXPECT_EQ(cataloguetext(cat), seed);
}
