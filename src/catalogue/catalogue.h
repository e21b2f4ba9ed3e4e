// The shop's catalogue: a singly linked list of items in display order, and
// the two tables drawn from it.
#pragma once

#include <string>
#include <unordered_map>

#include "console/console.h"

namespace ovenlark {

struct node {
    char name[50];
    int quantity;
    float price;
    int serial;
    int vat;  // the VAT rate in hundredths of a percent; -1: none
    node *next;
    node *prev;  // so that a removal finds the item before it at once
    // Which item this is, in the order they were made: a serial deleted and
    // added again is another item, which a void of the first must not stock.
    unsigned made;
};

struct catalogue {
    node *list = nullptr;  // the first item
    node *head = nullptr;  // the walking cursor appends start from; always on the list
    unsigned made = 0;     // the items made so far
    node *tail = nullptr;  // the last item, where appends land
    // The first item with each serial, so that lookups stay cheap however
    // long the list grows.
    std::unordered_map<int, node *> index;
    long shadowed = 0;  // items whose serial an earlier item already has

    catalogue() = default;
    catalogue(const catalogue &) = delete;
    catalogue &operator=(const catalogue &) = delete;
    ~catalogue();
};

// The length of the UTF-8 character at text[at] when a terminal only shows
// it, else 0 (a control byte, a C1 control, a bidi control, or bytes that
// are not UTF-8).
std::size_t shownlength(const std::string &text, std::size_t at);
// The text with every byte that could steer a terminal shown as '?':
// controls, UTF-8 C1 controls and bytes that are not UTF-8.
std::string plain(const std::string &text);
// The name as an item's 24-byte field holds it: cut at the first NUL and
// after 24 bytes, or back at the start of a character that cut would split.
// Empty, to be asked again, unless what is left is all characters that a
// terminal only shows (no control bytes, no C1 or bidi controls, valid
// UTF-8).
std::string namefield(const std::string &typed);
// Appends a new item, with no VAT rate; head stays on the item that was
// last before.
void insertend(catalogue &cat, int serial, const char *name, int quantity, float price);
// Sets the VAT rate (hundredths of a percent, -1 none) of the item with the
// serial; false when there is none.
bool setvat(catalogue &cat, int serial, int vat);
// Removes the item with the serial; false when there is none.
bool deletefood(catalogue &cat, int serial);
// Sets the stock of the item with the serial; nothing when there is none.
void updatefood(catalogue &cat, int serial, int quantity);
// Number of items in the list.
int countitem(const catalogue &cat);
// The first item with the serial, or none.
node *findfood(const catalogue &cat, int serial);
// Empties the list and loads the nine items every run starts with.
void seedfood(catalogue &cat);
// Removes every item.
void clearfood(catalogue &cat);

// The item table.
void foodlist(console &c, const catalogue &cat);
// One row of the order preview; nothing when the item has gone.
void order_view(console &c, const catalogue &cat, int serial, int quantity, int number);

}  // namespace ovenlark
