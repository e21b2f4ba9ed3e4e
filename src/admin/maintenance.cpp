#include <cstring>

#include "admin.h"

namespace ovenlark {

// The length of the UTF-8 character at text[at] when a terminal only shows
// it, else 0: a control byte, a C1 control (U+0080 to U+009F) or bytes that
// are not UTF-8 would reprogram the screens that show the name.
static std::size_t shownlength(const std::string &text, std::size_t at) {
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
    return length;
}

// The name as a 24-byte field holds it: cut at the first NUL byte and after
// 24 bytes, or at the start of the character that cut would split. What is
// left comes back empty, to be asked again, unless it is all characters a
// terminal only shows.
static std::string namefield(const std::string &typed) {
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
        if ((length = shownlength(name, at)) == 0) return "";
    return name;
}

void additem(console &c, shop &s) {
    cls(c);
    br(c, 3);
    pre(c, 4);
    print(c, " Enter Bakery Item Name :  ");
    discard(c);
    std::string name = namefield(readline(c));
    discard(c);
    // An item needs a name the screens can show: anything else asks again.
    while (name.empty()) {
        br(c, 2);
        pre(c, 4);
        print(c, " Enter Bakery Item Name :  ");
        name = namefield(readline(c));
        discard(c);
    }
    std::optional<int> quantity;
    while (!quantity) {
        br(c, 2);
        pre(c, 4);
        print(c, " Enter Item Quantity :  ");
        quantity = readnumber(c);
        discard(c);
    }
    int serial = 0;
    for (;;) {
        br(c, 2);
        pre(c, 4);
        print(c, " Enter Item Serial :  ");
        // A line with no number is used up by the read, so asking again waits.
        std::optional<int> typed = readnumber(c);
        if (!typed) continue;
        if (findfood(s.cat, *typed)) {
            cls(c);
            br(c, 5);
            pre(c, 3);
            print(c, " Bakery Item Serial Already Exist, Please Re-Enter  ");
            pause(c, 2000);
            continue;
        }
        serial = *typed;
        break;
    }
    discard(c);
    std::optional<float> price;
    while (!price) {
        br(c, 2);
        pre(c, 4);
        print(c, " Enter Item Price :  ");
        discard(c);
        price = readprice(c);
    }
    br(c, 2);
    pre(c, 4);
    print(c, "Submitting your data");
    for (int i = 0; i < 4; ++i) {
        print(c, " .");
        pause(c, 500);
    }
    insertend(s.cat, serial, name.c_str(), *quantity, *price);
    journaladd(s.jr, serial, findfood(s.cat, serial)->name, *quantity, *price);
    br(c, 2);
    pre(c, 4);
    printline(c, "Adding Item  Successfull.......");
    pause(c, 2000);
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

void deleteitem(console &c, shop &s) {
    cls(c);
    middle1(c);
    pre(c, 2);
    print(c, "Enter Serial No of the Item To Delete : ");
    for (;;) {
        discard(c);
        std::optional<int> serial = readnumber(c);
        // With nothing left to delete, say so and go back to the admin menu.
        if (!s.cat.list) {
            printline(c, "\n\n\n\n\t\t\tCoffee Item Not Found");
            pause(c, 500);
            return;
        }
        if (const node *item = serial ? findfood(s.cat, *serial) : nullptr) {
            journaldelete(s.jr, *serial, item->name);
            deletefood(s.cat, *serial);
            removalmessages(c, *serial);
            return;
        }
        // 0 is the way back, as at the order prompt, unless an item has it.
        if (serial == 0) return;
        br(c, 2);
        pre(c, 2);
        print(c, "Please Enter Correct Number :  ");
        pause(c, 500);
    }
}

}  // namespace ovenlark
