/*
 * Checks the item list and the rows printed from it, mostly on a catalogue that seedfood has
 * filled with nine items. The list is walked from list through next, while head is a cursor that
 * lookups leave alone here but that appends and removals move, so the tests follow both the order
 * and the cursor. The table tests print into a screen, which records the text and the pauses asked
 * for, and compare both.
 */
#include <gtest/gtest.h>

#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

// Walks from list and not from head, so the result does not depend on where the cursor was left;
// an empty list gives an empty vector.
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
    // The trailing blanks are part of the stored name, and the comparison counts them.
    EXPECT_STREQ(findfood(cat, 6)->name, "Pancakes    ");
    EXPECT_EQ(findfood(cat, 1)->price, 720.83f);
    EXPECT_EQ(findfood(cat, 10), nullptr);
}

// Where head is left after a removal decides nothing but where the next
// append starts its walk; the append must still land last.
TEST(ItemList, DeletingAndThenAppending) {
    // A removal leaves head on the item before the removed one, or on the new first item: deleting
    // 3 leaves it on 2, deleting 5 on 6. A serial that is not found leaves it on the last item, 9.
    struct {
        const char *what;
        std::vector<int> deleted;
        bool removed;  // of the last one deleted
        std::vector<int> left;
        int head;  // 0: none
    } cases[] = {
        {"the first item", {5}, true, {6, 1, 2, 3, 4, 7, 8, 9}, 6},
        {"one in the middle", {3}, true, {5, 6, 1, 2, 4, 7, 8, 9}, 2},
        {"the last item", {9}, true, {5, 6, 1, 2, 3, 4, 7, 8}, 8},
        {"a missing serial", {42}, false, {5, 6, 1, 2, 3, 4, 7, 8, 9}, 9},
        {"the first, then a missing one", {5, 42}, false, {6, 1, 2, 3, 4, 7, 8, 9}, 9},
        {"every item", {5, 6, 1, 2, 3, 4, 7, 8, 9}, true, {}, 0},
        {"every item, then one more", {5, 6, 1, 2, 3, 4, 7, 8, 9, 5}, false, {}, 0},
    };
    for (auto &k : cases) {
        catalogue cat;
        seedfood(cat);
        bool removed = false;
        // Each call overwrites the result, so only the last one is judged: in the final case the
        // second 5 meets an empty list and gives false.
        for (int serial : k.deleted) removed = deletefood(cat, serial);
        EXPECT_EQ(removed, k.removed) << k.what;
        EXPECT_EQ(serials(cat), k.left) << k.what;
        EXPECT_EQ(countitem(cat), static_cast<int>(k.left.size())) << k.what;
        EXPECT_EQ(cat.head ? cat.head->serial : 0, k.head) << k.what;
        EXPECT_EQ(findfood(cat, k.deleted.front()), nullptr) << k.what;
        for (int serial : k.left) EXPECT_EQ(findfood(cat, serial)->serial, serial) << k.what;
        std::vector<int> after = k.left;
        insertend(cat, 10, "Muffins", 10, 5.25f);
        // An append leaves head on the item that was last before it, or on the new item if the
        // list was empty. With 3 deleted, head goes from 2 to 9 here, then to 10 after the second
        // append.
        EXPECT_EQ(cat.head->serial, k.left.empty() ? 10 : k.left.back()) << k.what;
        insertend(cat, 11, "Scones", 3, 1.5f);
        after.push_back(10);
        after.push_back(11);
        EXPECT_EQ(serials(cat), after) << k.what;
        EXPECT_EQ(cat.head->serial, 10) << k.what;  // last before the final append
    }
}

// Serials are unique through the dialogs, but the lookup's rule holds
// without that: the first item with the serial is the one found.
TEST(ItemList, TheFirstItemWithASerialIsFound) {
    catalogue cat;
    seedfood(cat);
    insertend(cat, 3, "Second brownies", 1, 1.0f);
    EXPECT_STREQ(findfood(cat, 3)->name, "Brownies   ");
    EXPECT_TRUE(deletefood(cat, 3));
    EXPECT_STREQ(findfood(cat, 3)->name, "Second brownies");
    EXPECT_TRUE(deletefood(cat, 3));
    EXPECT_EQ(findfood(cat, 3), nullptr);
    EXPECT_EQ(countitem(cat), 8);
}

TEST(ItemList, UpdateSetsTheStockOfThatItemOnly) {
    catalogue cat;
    seedfood(cat);
    updatefood(cat, 3, 44);
    // No item has serial 99, so this call must change nothing.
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
    // One pause of 100 for each of the nine rows, none for the heading.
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
    // The last two arguments are the quantity in the third column and the row number in the first.
    order_view(t.c, cat, 3, 2, 1);
    order_view(t.c, cat, 42, 2, 2);
    EXPECT_EQ(t.text(), "\n\t\t|     1      |    Brownies     |     2     |     40     |\n\t\t" + RULE55);
    EXPECT_EQ(t.pauses, (std::vector<int>{100}));
}
