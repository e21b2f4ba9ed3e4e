#include <gtest/gtest.h>

#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

struct LedgerTest : ::testing::Test {
    catalogue cat;
    ledger led;
    void SetUp() override { seedfood(cat); }
    node &item(int serial) { return *findfood(cat, serial); }
};

TEST_F(LedgerTest, CashSaleRecordsTotalOrderAndStock) {
    recordcash(led, cat, item(3), 3, 2);
    EXPECT_EQ(led.totalcash, static_cast<float>(2.0 * static_cast<double>(70.23f)));
    EXPECT_EQ(ordercount(led), 1);
    EXPECT_EQ(led.orderserial[0], 3);
    EXPECT_EQ(led.orderquantity[0], 2);
    EXPECT_EQ(item(3).quantity, 44);
    EXPECT_EQ(cardcount(led), 0);
}

TEST_F(LedgerTest, CardSaleAddsAPaymentAndAnOrder) {
    recordcard(led, cat, item(1), 1, 1, 777);
    EXPECT_EQ(cardcount(led), 1);
    EXPECT_EQ(led.cardnumber[0], 777);
    EXPECT_EQ(led.cardamount[0], 720.83f);
    EXPECT_EQ(led.totalcash, 720.83f);
    EXPECT_EQ(ordercount(led), 1);
}

TEST_F(LedgerTest, AmountsAreFormedInDoubleAndRoundedWhereStored) {
    // 3 x 720.83f in float arithmetic would round twice; in double it rounds once.
    double exact = 3.0 * static_cast<double>(720.83f);
    recordcard(led, cat, item(1), 1, 3, 1);
    EXPECT_EQ(led.cardamount[0], static_cast<float>(exact));
    EXPECT_DOUBLE_EQ(lineamount(item(1), 3), exact);
    // The total adds the unrounded amount and rounds the sum once.
    ledger two;
    float before = 0.1f;
    two.totalcash = before;
    recordcash(two, cat, item(9), 9, 7);
    EXPECT_EQ(two.totalcash,
              static_cast<float>(static_cast<double>(before) + 7.0 * static_cast<double>(20.13f)));
}

TEST_F(LedgerTest, NegativeQuantityLowersTheTotalAndRaisesTheStock) {
    recordcash(led, cat, item(2), 2, -3);
    EXPECT_LT(led.totalcash, 0);
    EXPECT_EQ(item(2).quantity, 49);
}

TEST_F(LedgerTest, GrowsPastNinetyNineEntries) {
    insertend(cat, 100, "Flour", 1000000, 1.0f);
    for (int i = 1; i <= 250; ++i) {
        recordcard(led, cat, item(100), 100, 1, i);
        recordcash(led, cat, item(100), 100, 2);
    }
    EXPECT_EQ(cardcount(led), 250);
    EXPECT_EQ(ordercount(led), 500);
    EXPECT_EQ(led.cardnumber[99], 100);  // payment 100 is kept, not overwritten
    EXPECT_EQ(led.cardnumber[249], 250);
    EXPECT_EQ(item(100).quantity, 1000000 - 750);
    EXPECT_EQ(led.totalcash, 750.0f);
}

TEST_F(LedgerTest, ResetEmptiesEverything) {
    recordcard(led, cat, item(1), 1, 1, 5);
    resetledger(led);
    EXPECT_EQ(led.totalcash, 0);
    EXPECT_EQ(cardcount(led), 0);
    EXPECT_EQ(ordercount(led), 0);
}

TEST_F(LedgerTest, StockThatACountCannotHoldIsRecognised) {
    EXPECT_TRUE(stockcanhold(item(2), -5));
    EXPECT_TRUE(stockcanhold(item(2), 46));
    EXPECT_FALSE(stockcanhold(item(2), -2147483647));
    EXPECT_TRUE(stockcanhold(item(2), -2147483601));
}
