#include <cstring>

#include "catalogue.h"

namespace ovenlark {

catalogue::~catalogue() { clearfood(*this); }

static node *makenode(int serial, const char *name, int quantity, float price) {
    node *n = new node;
    std::strncpy(n->name, name, sizeof n->name - 1);
    n->name[sizeof n->name - 1] = '\0';
    n->quantity = quantity;
    n->price = price;
    n->serial = serial;
    n->next = nullptr;
    return n;
}

// Only the seed puts an item first, on an empty list.
static void insertfirst(catalogue &cat, int serial, const char *name, int quantity, float price) {
    node *n = makenode(serial, name, quantity, price);
    cat.index[serial] = n;
    n->next = cat.list;
    cat.head = cat.list = n;
}

void insertend(catalogue &cat, int serial, const char *name, int quantity, float price) {
    node *n = makenode(serial, name, quantity, price);
    cat.index.emplace(serial, n);  // an earlier item with the serial stays the one found
    if (!cat.head) {
        cat.head = cat.list = n;
        return;
    }
    // One step after an append, since head was left on the item before it.
    while (cat.head->next) cat.head = cat.head->next;
    cat.head->next = n;
}

bool deletefood(catalogue &cat, int serial) {
    node *gone = findfood(cat, serial);
    // The item before it; with nothing to remove, the walk ends on the last item.
    node *before = nullptr;
    if (gone != cat.list)
        for (before = cat.list; before->next != gone;) before = before->next;
    if (!gone) {
        cat.head = before;
        return false;
    }
    if (before)
        before->next = gone->next;
    else
        cat.list = gone->next;
    cat.head = before ? before : cat.list;
    cat.index.erase(serial);
    // A later item with the same serial becomes the one found.
    for (node *p = gone->next; p; p = p->next)
        if (p->serial == serial) {
            cat.index.emplace(serial, p);
            break;
        }
    delete gone;
    return true;
}

void updatefood(catalogue &cat, int serial, int quantity) {
    if (node *n = findfood(cat, serial)) n->quantity = quantity;
}

int countitem(const catalogue &cat) {
    int n = 0;
    for (const node *p = cat.list; p; p = p->next) ++n;
    return n;
}

node *findfood(const catalogue &cat, int serial) {
    auto it = cat.index.find(serial);
    return it == cat.index.end() ? nullptr : it->second;
}

void clearfood(catalogue &cat) {
    for (node *p = cat.list; p;) {
        node *next = p->next;
        delete p;
        p = next;
    }
    cat.list = cat.head = nullptr;
    cat.index.clear();
}

void seedfood(catalogue &cat) {
    clearfood(cat);
    insertfirst(cat, 5, "Birthday Cakes", 23, 120.23f);
    insertend(cat, 6, "Pancakes    ", 13, 100.67f);
    insertend(cat, 1, "Cookies", 8, 720.83f);
    insertend(cat, 2, "Coffee  ", 46, 70.23f);
    insertend(cat, 3, "Brownies   ", 46, 70.23f);
    insertend(cat, 4, "Hot Pudding  ", 34, 60.23f);
    insertend(cat, 7, "Chocolate Ice cream", 7, 520.29f);
    insertend(cat, 8, "Grain Breads", 121, 35.13f);
    insertend(cat, 9, "Cold drinks", 73, 20.13f);
}

}  // namespace ovenlark
