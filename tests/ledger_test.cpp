#include <gtest/gtest.h>

#include <cmath>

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
    recordcash(led, cat, item(3), 2);
    EXPECT_EQ(led.totalcash, 2.0 * static_cast<double>(70.23f));
    EXPECT_EQ(ordercount(led), 1);
    EXPECT_EQ(led.orders[0].serial, 3);
    EXPECT_EQ(led.orders[0].quantity, 2);
    EXPECT_EQ(item(3).quantity, 44);
    EXPECT_EQ(cardcount(led), 0);
}

TEST_F(LedgerTest, CardSaleAddsAPaymentAndAnOrder) {
    recordcard(led, cat, item(1), 1, "777");
    EXPECT_EQ(cardcount(led), 1);
    EXPECT_EQ(led.cards[0].card, "777");
    EXPECT_EQ(led.cards[0].amount, 720.83f);
    EXPECT_EQ(led.totalcash, 720.83f);
    EXPECT_EQ(ordercount(led), 1);
}

// Line amounts are exact. A card amount is that rounded once to double,
// as the takings add it, so the card list, the backup and the takings
// agree; below 2^29 items they agree with the confirmation too.
TEST_F(LedgerTest, CardAmountsAreKeptAsTheTakingsKeepThem) {
    struct {
        float price;
        int quantity;
        const char *shown;   // the confirmation line's amount
        const char *stored;  // the card amount and the takings
    } cases[] = {
        {70.23f, 2, "140.46", "140.46"},
        {120.23f, 553, "66487.19", "66487.19"},  // in single precision: 66487.20
        {306.31f, 1953380339, "598339926870.10", "598339926870.09"},
        {512.87493896484375f, 2147483647, "1101390544383.13", "1101390544383.13"},   // a tie in double
        {1023.99981689453125f, 1549096277, "1586274304000.00", "1586274304000.00"},  // single: ...369536
    };
    for (auto &k : cases) {
        ledger one;
        insertend(cat, 77, "Test", 2147483647, k.price);
        EXPECT_EQ(money(lineamount(item(77), k.quantity)), k.shown) << k.quantity;
        recordcard(one, cat, item(77), k.quantity, "1");
        EXPECT_EQ(money(one.cards.back().amount), k.stored) << k.quantity;
        EXPECT_EQ(money(one.totalcash), k.stored) << k.quantity;
        EXPECT_EQ(one.cards.back().amount, one.totalcash) << k.quantity;
        seedfood(cat);
    }
}

// The takings are summed in double, so they match the screens.
TEST_F(LedgerTest, TakingsDoNotDrift) {
    struct {
        int serial, quantity, sales;
        bool card;
        const char *total;
    } cases[] = {{9, 1, 1000, false, "20130.00"},
                 {9, 1, 1001, false, "20150.13"},
                 {9, 1, 10000, false, "201299.99"},
                 {3, 2, 1, false, "140.46"}};
    for (auto &k : cases) {
        ledger one;
        catalogue fresh;
        seedfood(fresh);
        findfood(fresh, k.serial)->quantity = 2000000;
        for (int i = 0; i < k.sales; ++i) recordcash(one, fresh, *findfood(fresh, k.serial), k.quantity);
        EXPECT_EQ(money(one.totalcash), k.total) << k.sales;
    }
    insertend(cat, 70, "Tea", 1000000, 1.10f);
    for (int i = 0; i < 2000; ++i) recordcard(led, cat, item(70), 1, std::to_string(i));
    EXPECT_EQ(money(led.totalcash), "2200.00");
}

TEST_F(LedgerTest, AmountsBeyondSinglePrecisionAreRecognised) {
    insertend(cat, 50, "Gold", 10, 3e38f);
    EXPECT_TRUE(amountcanhold(item(50), 1));
    EXPECT_FALSE(amountcanhold(item(50), 2));
    EXPECT_FALSE(amountcanhold(item(50), -2));
    // Just above the largest single, an amount still rounds to it.
    insertend(cat, 51, "Max", 10, 3.4028234e38f);
    EXPECT_TRUE(amountcanhold(item(51), 1));
    insertend(cat, 52, "Half", 10, std::ldexp(1.0f, 127));  // twice is 2^128
    EXPECT_FALSE(amountcanhold(item(52), 2));
}

TEST_F(LedgerTest, GrowsPastNinetyNineEntries) {
    insertend(cat, 100, "Flour", 1000000, 1.0f);
    for (int i = 1; i <= 250; ++i) {
        recordcard(led, cat, item(100), 1, std::to_string(i));
        recordcash(led, cat, item(100), 2);
    }
    EXPECT_EQ(cardcount(led), 250);
    EXPECT_EQ(ordercount(led), 500);
    EXPECT_EQ(led.cards[99].card, "100");  // payment 100 is kept, not overwritten
    EXPECT_EQ(led.cards[249].card, "250");
    EXPECT_EQ(item(100).quantity, 1000000 - 750);
    EXPECT_EQ(led.totalcash, 750.0f);
}

TEST_F(LedgerTest, ResetEmptiesEverything) {
    recordcard(led, cat, item(1), 1, "5");
    resetledger(led);
    EXPECT_EQ(led.totalcash, 0);
    EXPECT_EQ(cardcount(led), 0);
    EXPECT_EQ(ordercount(led), 0);
}
