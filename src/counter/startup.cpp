#include "console/terminal.h"
#include "counter/carry.h"
#include "counter/counter.h"
#include "counter/resume.h"

namespace ovenlark {

static const char farewell[] =
    "Thank You For Using Our System. \n\t\t\tBrought To You By www.ovenlark.example \n\n\n\n\n\n";

void progressbar(console &c, const char *label, int ms) {
    for (int p = 15; p <= 100; p += 5) {
        cls(c);
        print(c, "\n\n\n\n\n\n\n\t\t\t\t");
        print(c, "%d %% %s\n\n\t\t", p, label);
        // One space for each even number below p.
        c.out.append(static_cast<std::size_t>((p + 1) / 2), ' ');
        pause(c, ms);
        if (p == 50 || p == 90) pause(c, ms);
    }
}

void loadingbar(console &c) { progressbar(c, "Loading...", 100); }

// Prints the text one character at a time.
static void spell(console &c, const char *text) {
    for (const char *p = text; *p; ++p) {
        print(c, " %c", *p);
        pause(c, 100);
    }
}

void pwellcome(console &c) {
    print(c, "\n\n\n\n\n\t\t\t");
    spell(c, "WELCOME");
    print(c, "\n\n\t\t\t\t ");
    spell(c, " TO");
    print(c, "\n\n\n\t\t\t ");
    spell(c, " VELDRANE");
    print(c, "\n\n\n\t\t\t\t ");
    spell(c, " MANAGEMENT SYSTEM");
}

void main_menu(console &c) {
    cls(c);
    br(c, 5);
    pre(c, 3);
    echo(c, ">> 1. Bakery Item List");
    pause(c, 400);
    br(c, 2);
    pre(c, 3);
    echo(c, ">> 2. Admin Panel");
    pause(c, 400);
    br(c, 2);
    pre(c, 3);
    echo(c, ">> 3. Exit");
    pause(c, 400);
    br(c, 1);
}

void openday(shop &s) {
    resetledger(s.led);
    if (!s.opening.fromfile) {
        seedfood(s.cat);
        return;
    }
    loadcatalogue(s.cat, s.opening.items);
    // So that a later start of the day rebuilds it from the journal alone,
    // whatever becomes of the file.
    if (s.jr.fd >= 0) journalitems(s.jr, s.cat);
}

static void startup(console &c, shop &s) {
    enterscreen(c);
    // Today's rows are read while the bar shows, so no pause grows.
    dayresume today;
    startresume(today, s.jr, s.cat, s.led);
    loadingbar(c);
    bool begun = finishresume(today, s.jr);
    // The rebuilt day takes the place of a new one.
    if (!begun)
        openday(s);
    else if (!s.opening.problem.empty())
        warn(s.opening.problem);
    // What the money bound holds a sale against besides today's takings.
    s.led.periodbefore = today.result.periodbefore;
    s.led.grandbefore = today.result.grandtotal;
    // A journal that goes missing from now on is made again with a carry.
    wirecarry(s, today.result);
    if (s.led.carriedorders > 0)
        warn("ovenlark: orders 1-" + std::to_string(s.led.carriedorders) +
             " are in an earlier journal file; choices 2 and 8 show later ones");
    // Receipt numbers never start again: the next follows the journal's last.
    if (today.result.lastreceipt > s.receipts.last) s.receipts.last = today.result.lastreceipt;
    cls(c);
    pwellcome(c);
    pause(c, 300);
    cls(c);
}

// The main menu loop; returns when the user leaves through choice 3.
static void mainloop(console &c, shop &s) {
    for (;;) {
        br(c, 1);
        main_menu(c);
        br(c, 1);
        pre(c, 4);
        discard(c);
        std::optional<int> choice = readnumber(c);
        if (!choice || *choice < 1 || *choice > 3) {
            br(c, 2);
            pre(c, 4);
            print(c, "Please Enter Correct Choice");
            pause(c, 300);
        } else if (*choice == 1) {
            ordering(c, s);
        } else if (*choice == 2) {
            if (s.admin) s.admin(c, s);
        } else {
            cls(c);
            middle1(c);
            pre(c, 3);
            printline(c, farewell);
            pause(c, 1000);
            leavescreen(c);
            journalend(s.jr, "exit");
            return;
        }
    }
}

int run(console &c, shop &s) {
    try {
        startup(c, s);
        mainloop(c, s);
    } catch (const inputended &) {
        // Leave the cursor on a fresh line for whatever comes next.
        br(c, 1);
        leavescreen(c);
        journalend(s.jr, "end of input");
    }
    return 1;
}

}  // namespace ovenlark
