#include <cstring>
#include <string>

#include "catalogue/catalogue.h"

namespace ovenlark {

// The length of the UTF-8 character at text[at] when a terminal only shows
// it, else 0: a control byte, a C1 control (U+0080 to U+009F), a bidi
// control (U+202A to U+202E, U+2066 to U+2069) or bytes that are not UTF-8
// would reprogram or reorder the screens that show the name.
std::size_t shownlength(const std::string &text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return lead >= 0x20 && lead != 0x7f ? 1 : 0;
    std::size_t length = lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The second byte's range rules out the C1 controls after C2, overlong
    // forms, surrogates and code points past U+10FFFF.
    unsigned char low = lead == 0xc2 || lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    for (std::size_t i = 1; i < length; ++i, low = 0x80, high = 0xbf)
        if (byte(i) < low || byte(i) > high) return 0;
    // The embeddings and overrides, E2 80 AA to AE, and the isolates, E2 81
    // A6 to A9: shown, they turn the text after them around.
    if (lead == 0xe2 && ((byte(1) == 0x80 && byte(2) >= 0xaa && byte(2) <= 0xae) ||
                         (byte(1) == 0x81 && byte(2) >= 0xa6 && byte(2) <= 0xa9)))
        return 0;
    return length;
}

std::string plain(const std::string &text) {
    std::string out;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length ? length : 1) {
        length = shownlength(text, i);
        if (length)
            out.append(text, i, length);
        else
            out += '?';
    }
    return out;
}

// The name as a 24-byte field holds it: cut at the first NUL byte and after
// 24 bytes, or at the start of the character that cut would split. What is
// left comes back empty, to be asked again, unless it is all characters a
// terminal only shows, and tabs: a tab moves the cursor and does no more.
std::string namefield(const std::string &typed) {
    const std::size_t field = 24;
    std::string name = typed.substr(0, typed.find('\0'));
    if (name.size() > field) {
        // A continuation byte just past the cut means the cut splits a
        // character, whose lead is at most three bytes back.
        std::size_t cut = field;
        while (cut > field - 3 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
        name.resize(cut);
    }
    for (std::size_t at = 0, length = 0; at < name.size(); at += length)
        if ((length = name[at] == '\t' ? 1 : shownlength(name, at)) == 0) return "";
    return name;
}

catalogue::~catalogue() { clearfood(*this); }

static node *makenode(catalogue &cat, int serial, const char *name, int quantity, float price) {
    node *n = new node;
    n->made = ++cat.made;
    std::strncpy(n->name, name, sizeof n->name - 1);
    n->name[sizeof n->name - 1] = '\0';
    n->quantity = quantity;
    n->price = price;
    n->serial = serial;
    n->vat = -1;
    n->next = n->prev = nullptr;
    return n;
}

// Only the seed puts an item first, on an empty list.
static void insertfirst(catalogue &cat, int serial, const char *name, int quantity, float price) {
    node *n = makenode(cat, serial, name, quantity, price);
    cat.index[serial] = n;
    n->next = cat.list;
    if (cat.list)
        cat.list->prev = n;
    else
        cat.tail = n;
    cat.head = cat.list = n;
}

void insertend(catalogue &cat, int serial, const char *name, int quantity, float price) {
    node *n = makenode(cat, serial, name, quantity, price);
    // An earlier item with the serial stays the one found.
    if (!cat.index.emplace(serial, n).second) ++cat.shadowed;
    if (!cat.tail) {
        cat.head = cat.list = cat.tail = n;
        return;
    }
    // Where a walk from head would end: the item that was last.
    n->prev = cat.tail;
    cat.tail->next = n;
    cat.head = cat.tail;
    cat.tail = n;
}

bool setvat(catalogue &cat, int serial, int vat) {
    node *n = findfood(cat, serial);
    if (n) n->vat = vat;
    return n != nullptr;
}

bool deletefood(catalogue &cat, int serial) {
    node *gone = findfood(cat, serial);
    if (!gone) {
        // As the walk to find it would have ended: on the last item.
        cat.head = cat.tail;
        return false;
    }
    node *before = gone->prev;
    if (before)
        before->next = gone->next;
    else
        cat.list = gone->next;
    if (gone->next)
        gone->next->prev = before;
    else
        cat.tail = before;
    cat.head = before ? before : cat.list;
    cat.index.erase(serial);
    // A later item with the same serial becomes the one found; only a list
    // that holds such an item is walked for it.
    if (cat.shadowed > 0)
        for (node *p = gone->next; p; p = p->next)
            if (p->serial == serial) {
                cat.index.emplace(serial, p);
                --cat.shadowed;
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
    cat.list = cat.head = cat.tail = nullptr;
    cat.index.clear();
    cat.shadowed = 0;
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
