// The Z block, as --close prints it and the report reprints it.
#include "app/zreport.h"

#include <gtest/gtest.h>

using namespace ovenlark;

TEST(ZBlock, EveryFigureLabelledWithinTheColumns) {
    zfigures z;
    z.z = 12;
    z.time = "2024-05-01T18:00:05.123+02:00";
    // Amounts are whole cents and agree: net is cash plus card, and expected 110000 is the float
    // 10000 plus cash 100000.
    z.net = 123456;
    z.netcash = 100000;
    z.netcard = 23456;
    z.voids = 2;
    z.voidsum = -1205;
    z.openingfloat = 10000;
    z.expected = 110000;
    z.counted = 109005;
    z.difference = -995;
    z.grandtotal = 9223372036854775807LL;
    z.seq = 57;
    // The b's mark the digits past the sixteenth, so a single b in the output, labels included,
    // shows that too much was printed.
    z.chain = std::string(16, 'a') + std::string(48, 'b');
    std::string out = zblock(z, false);
    EXPECT_EQ(out.rfind("Z 12\n", 0), 0u) << out;
    for (const char *line :
         {"Closed", "2024-05-01 18:00:05", "Net takings", "1234.56", "1000.00", "234.56", "-12.05", "100.00",
          "1100.00", "1090.05", "-9.95", "92233720368547758.07", "\n  Chain head: 57:aaaaaaaaaaaaaaaa\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find('b'), std::string::npos) << out;
    std::size_t from = 0;
    for (std::size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
        EXPECT_LE(nl - from, 80u) << out.substr(from, nl - from);
    EXPECT_EQ(zblock(z, true).rfind("Z 12 DUPLICATE\n", 0), 0u);
    // The whole part is 0 here and carries no sign, so the minus must come from the amount.
    EXPECT_EQ(centstext(-5), "-0.05");
    EXPECT_EQ(centstext(0), "0.00");
    // Written as a subtraction because the literal would overflow; this value has no positive
    // counterpart in 64 bits.
    EXPECT_EQ(centstext(-9223372036854775807LL - 1), "-92233720368547758.08");
}
