#include <gtest/gtest.h>

#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

static std::vector<int> serials(const catalogue &cat) {
    std::vector<int> v;
    for (const node *p = cat.list; p; p = p->next) v.push_back(p->serial);
    return v;
}

TEST(ItemList, SeedOrderAndCursor) {
    catalogue cat;
    seedfood(cat);
    EXPECT_EQ(serials(cat), (std::vector<int>{5, 6, 1, 2, 3, 4, 7, 8, 9}));
    EXPECT_EQ(countitem(cat), 9);
    EXPECT_EQ(cat.head->serial, 8);  // last before the final append
    EXPECT_STREQ(findfood(cat, 6)->name, "Pancakes    ");
    EXPECT_EQ(findfood(cat, 1)->price, 720.83f);
    EXPECT_EQ(findfood(cat, 10), nullptr);
}

TEST(ItemList, DeletingTheFirstItem) {
    catalogue cat;
    seedfood(cat);
    screen t;
    deletefood(t.c, cat, 5);
    EXPECT_EQ(serials(cat), (std::vector<int>{6, 1, 2, 3, 4, 7, 8, 9}));
    EXPECT_EQ(cat.list->serial, 6);
    EXPECT_EQ(cat.head, cat.list);
    EXPECT_EQ(t.text(), CLS + "\n\n\n\n\t\t\tDeleting Item 5  . . . .\n\n\n\n\t\t\tDeleted Successfully \n");
    EXPECT_EQ(t.pauses, (std::vector<int>{400, 400, 400, 400, 500}));
}

TEST(ItemList, DeletingTheLastItemThenAppending) {
    catalogue cat;
    seedfood(cat);
    screen t;
    deletefood(t.c, cat, 9);
    EXPECT_EQ(cat.head->serial, 8);
    insertend(cat, 10, "Muffins", 10, 5.25f);
    EXPECT_EQ(serials(cat), (std::vector<int>{5, 6, 1, 2, 3, 4, 7, 8, 10}));
    EXPECT_EQ(cat.head->serial, 8);
}

TEST(ItemList, DeletingAMissingSerialLeavesTheList) {
    catalogue cat;
    seedfood(cat);
    cat.head = cat.list;
    screen t;
    deletefood(t.c, cat, 42);
    EXPECT_EQ(countitem(cat), 9);
    EXPECT_EQ(cat.head->serial, 9);  // left on the last item
    EXPECT_EQ(t.text(), "\n\n\n\n\t\t\tCoffee Item Not Found\n");
    EXPECT_EQ(t.pauses, (std::vector<int>{500}));
}

TEST(ItemList, EmptyingTheListAndStartingAgain) {
    catalogue cat;
    seedfood(cat);
    screen t;
    for (int s : {5, 6, 1, 2, 3, 4, 7, 8, 9}) deletefood(t.c, cat, s);
    EXPECT_EQ(cat.list, nullptr);
    EXPECT_EQ(cat.head, nullptr);
    EXPECT_EQ(countitem(cat), 0);
    deletefood(t.c, cat, 5);
    EXPECT_EQ(cat.head, nullptr);
    insertend(cat, 11, "Scones", 3, 1.5f);
    EXPECT_EQ(serials(cat), (std::vector<int>{11}));
    EXPECT_EQ(cat.head, cat.list);
    insertend(cat, 12, "Buns", 3, 1.5f);
    EXPECT_EQ(serials(cat), (std::vector<int>{11, 12}));
}

TEST(ItemList, UpdateSetsTheStockOfThatItemOnly) {
    catalogue cat;
    seedfood(cat);
    updatefood(cat, 3, 44);
    updatefood(cat, 99, 1);
    EXPECT_EQ(findfood(cat, 3)->quantity, 44);
    EXPECT_EQ(findfood(cat, 2)->quantity, 46);
}

TEST(ItemTable, SeedTableRowByRow) {
    catalogue cat;
    seedfood(cat);
    screen t;
    foodlist(t.c, cat);
    EXPECT_EQ(t.text(), seedtable());
    EXPECT_EQ(t.pauses, std::vector<int>(9, 100));
}

TEST(ItemTable, EmptyListShowsTheHeadingOnly) {
    catalogue cat;
    screen t;
    foodlist(t.c, cat);
    EXPECT_EQ(t.text(),
              "\n\t\t______________________________________________________ "
              "\n\t\t|  Item No.  |   Item Name   |  Price  |   In Stock   |\n\t\t" +
                  RULE55);
    EXPECT_TRUE(t.pauses.empty());
}

TEST(OrderRow, ShowsTheCurrentStockOrNothingForAGoneItem) {
    catalogue cat;
    seedfood(cat);
    screen t;
    updatefood(cat, 3, 40);
    order_view(t.c, cat, 3, 2, 1);
    order_view(t.c, cat, 42, 2, 2);
    EXPECT_EQ(t.text(), "\n\t\t|     1      |    Brownies     |     2     |     40     |\n\t\t" + RULE55);
    EXPECT_EQ(t.pauses, (std::vector<int>{100}));
}
