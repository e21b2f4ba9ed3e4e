#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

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
    EXPECT_EQ(led.totalcash, 14046);
    EXPECT_EQ(ordercount(led), 1);
    EXPECT_EQ(led.orders[0].serial, 3);
    EXPECT_EQ(led.orders[0].quantity, 2);
    EXPECT_EQ(led.orders[0].amount, 14046);
    EXPECT_EQ(item(3).quantity, 44);
    EXPECT_EQ(cardcount(led), 0);
}

TEST_F(LedgerTest, CardSaleAddsAPaymentAndAnOrder) {
    recordcard(led, cat, item(1), 1, "777");
    EXPECT_EQ(cardcount(led), 1);
    EXPECT_EQ(led.cards[0].card, "777");
    EXPECT_EQ(led.cards[0].amount, 72083);
    EXPECT_EQ(led.totalcash, 72083);
    EXPECT_EQ(ordercount(led), 1);
}

// Each sale takes the cents its confirmation line shows, whatever the
// exact product is: the card amount, the order and the takings alike.
TEST_F(LedgerTest, ASaleTakesTheCentsItsConfirmationShows) {
    struct {
        float price;
        int quantity;
        const char *shown;  // the confirmation line's amount
    } cases[] = {
        {70.23f, 2, "140.46"},
        {120.23f, 553, "66487.19"},  // in single precision: 66487.20
        {0.125f, 1, "0.13"},         // a half, shown rounded away from zero
        {0.125f, 3, "0.38"},
        {20.13f, 10000, "201299.99"},           // 20.1299991...
        {46.0f, 2147483647, "98784247762.00"},  // near the bound, within it
    };
    for (auto &k : cases) {
        ledger one;
        insertend(cat, 77, "Test", 2147483647, k.price);
        ASSERT_EQ(money(lineamount(item(77), k.quantity)), k.shown) << k.quantity;
        ASSERT_TRUE(amountcanhold(item(77), k.quantity)) << k.shown;
        recordcard(one, cat, item(77), k.quantity, "1");
        EXPECT_EQ(centstext(one.cards.back().amount), k.shown) << k.quantity;
        EXPECT_EQ(centstext(one.orders.back().amount), k.shown) << k.quantity;
        EXPECT_EQ(centstext(one.totalcash), k.shown) << k.quantity;
        seedfood(cat);
    }
}

// The takings add the cents of each confirmation: 1,500 sales at 70.23
// are 105345.00 and two at 0.125 (each shown 0.13) are 0.26, not the
// rounded sum of the exact products (105345.01 and 0.25).
TEST_F(LedgerTest, TakingsAreTheSumOfTheConfirmedCents) {
    struct {
        float price;
        int sales;
        bool card;
        const char *total;
    } cases[] = {{70.23f, 1500, false, "105345.00"},  {70.23f, 1500, true, "105345.00"},
                 {0.125f, 2, false, "0.26"},          {20.13f, 1000, false, "20130.00"},
                 {20.13f, 10000, false, "201300.00"}, {1.10f, 2000, true, "2200.00"}};
    for (auto &k : cases) {
        ledger one;
        catalogue fresh;
        insertend(fresh, 5, "Item", 2000000, k.price);
        node &it = *findfood(fresh, 5);
        for (int i = 0; i < k.sales; ++i)
            k.card ? recordcard(one, fresh, it, 1, std::to_string(i)) : recordcash(one, fresh, it, 1);
        EXPECT_EQ(centstext(one.totalcash), k.total) << k.sales;
        long long cards = 0;
        for (const cardpayment &p : one.cards) cards += p.amount;
        EXPECT_EQ(cards, k.card ? one.totalcash : 0) << k.sales;
    }
}

TEST_F(LedgerTest, AmountsBeyondSinglePrecisionAreRecognised) {
    insertend(cat, 50, "Gold", 10, 3e38f);
    EXPECT_FALSE(amountcanhold(item(50), 1));  // finite, but far past the money bound
    EXPECT_FALSE(amountcanhold(item(50), 2));
    EXPECT_FALSE(amountcanhold(item(50), -2));
    insertend(cat, 52, "Half", 10, std::ldexp(1.0f, 127));  // twice is 2^128
    EXPECT_FALSE(amountcanhold(item(52), 2));
}

// One bound for money, 10^13 cents: a line amount up to it is taken, one
// cent past it is not, and prices of 1e17 and 1e18 are far past it (they
// once overflowed the cents, or counted as 0.00).
TEST_F(LedgerTest, TheMoneyBoundLimitsALineAmount) {
    EXPECT_EQ(moneybound, 10000000000000LL);
    struct {
        float price;
        int quantity;
        bool holds;
    } cases[] = {
        {800000000.0f, 125, true},   // exactly the bound: 100000000000.00
        {800000000.0f, 126, false},  // past it
        {1e11f, 1, true},            // the single nearest 1e11 is just under it
        {1e11f, 2, false},
        {100000008192.0f, 1, false},  // the next single above 1e11
        {-1e11f, 1, true},            // refused as negative by the dialog, not by the bound
        {-100000008192.0f, 1, false},
        {1e17f, 1, false},
        {1e17f, 2147483647, false},
        {1e18f, 1, false},
        {1.0f, 2147483647, true},
    };
    for (auto &k : cases) {
        insertend(cat, 60, "Big", 2147483647, k.price);
        EXPECT_EQ(amountcanhold(item(60), k.quantity), k.holds) << k.price << " x " << k.quantity;
        if (k.holds) {
            EXPECT_EQ(centstext(linecents(item(60), k.quantity)), money(lineamount(item(60), k.quantity)));
        }
        deletefood(cat, 60);
    }
}

// The day's takings, the period's net (with its earlier days) and the
// grand total (with the last Z's) after a sale must all stay within it.
TEST_F(LedgerTest, ASaleMustKeepEveryTotalWithinTheBound) {
    struct {
        long long total, periodbefore, grandbefore, sale;
        bool holds;
    } cases[] = {
        {0, 0, 0, moneybound, true},
        {1, 0, 0, moneybound, false},
        {moneybound - 5, 0, 0, 5, true},
        {moneybound - 5, 0, 0, 6, false},
        {0, moneybound - 5, 0, 6, false},    // the period's earlier days
        {0, moneybound - 5, -10, 6, false},  // past on its own, whatever the grand total
        {0, 0, moneybound - 5, 6, false},    // the last Z's grand total
        {0, 0, moneybound - 5, 5, true},
        {10, 10, moneybound - 30, 10, true},
        {10, 10, moneybound - 30, 11, false},
        {0, 4 * moneybound, 4 * moneybound, 1, false},  // whatever a journal said: no overflow
        {0, 0, INT64_MAX, 1, false},
        {0, 0, 4 * moneybound, 0, false},
        {0, 0, -4 * moneybound, 0, false},
        {0, -4 * moneybound, 4 * moneybound, 1, false},
        {-moneybound, 0, 0, -1, false},
    };
    for (auto &k : cases) {
        ledger one;
        one.totalcash = k.total;
        one.periodbefore = k.periodbefore;
        one.grandbefore = k.grandbefore;
        EXPECT_EQ(salecanhold(one, k.sale), k.holds)
            << k.total << " " << k.periodbefore << " " << k.grandbefore << " " << k.sale;
    }
}

TEST(Money, CentsTextIsMoneyText) {
    struct {
        long long cents;
        const char *text;
    } cases[] = {{0, "0.00"},
                 {5, "0.05"},
                 {-5, "-0.05"},
                 {14046, "140.46"},
                 {-72083, "-720.83"},
                 {moneybound, "100000000000.00"},
                 {-9223372036854775807LL - 1, "-92233720368547758.08"}};
    for (auto &k : cases) EXPECT_EQ(centstext(k.cents), k.text);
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
    EXPECT_EQ(led.totalcash, 75000);
}

TEST_F(LedgerTest, ResetEmptiesEverything) {
    recordcard(led, cat, item(1), 1, "5");
    resetledger(led);
    EXPECT_EQ(led.totalcash, 0);
    EXPECT_EQ(cardcount(led), 0);
    EXPECT_EQ(ordercount(led), 0);
}
