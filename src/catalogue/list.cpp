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

void insertfirst(catalogue &cat, int serial, const char *name, int quantity, float price) {
    node *n = makenode(serial, name, quantity, price);
    n->next = cat.head;
    if (!cat.tail) cat.tail = n;
    cat.head = cat.list = n;
    cat.index[serial] = n;
}

void insertend(catalogue &cat, int serial, const char *name, int quantity, float price) {
    node *n = makenode(serial, name, quantity, price);
    cat.index.emplace(serial, n);
    if (!cat.head) {
        cat.head = cat.list = cat.tail = n;
        return;
    }
    // head is always on the list, so walking it to the end finds the tail.
    cat.head = cat.tail;
    cat.tail->next = n;
    cat.tail = n;
}

static void removalmessages(console &c, int serial) {
    cls(c);
    print(c, "\n\n\n\n\t\t\tDeleting Item %d ", serial);
    for (int i = 0; i < 4; ++i) {
        print(c, " .");
        pause(c, 400);
    }
    printline(c, "\n\n\n\n\t\t\tDeleted Successfully ");
    pause(c, 500);
}

void deletefood(console &c, catalogue &cat, int serial) {
    node *gone = findfood(cat, serial);
    if (!gone) {
        printline(c, "\n\n\n\n\t\t\tCoffee Item Not Found");
        pause(c, 500);
        cat.head = cat.tail;
        return;
    }
    cat.index.erase(serial);
    if (gone == cat.list) {
        cat.list = gone->next;
        if (cat.tail == gone) cat.tail = nullptr;
        delete gone;
        removalmessages(c, serial);
        cat.head = cat.list;
        return;
    }
    node *before = cat.list;
    while (before->next != gone) before = before->next;
    before->next = gone->next;
    if (cat.tail == gone) cat.tail = before;
    delete gone;
    removalmessages(c, serial);
    cat.head = before;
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
    cat.list = cat.head = cat.tail = nullptr;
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
