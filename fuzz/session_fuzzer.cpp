// Fuzzes whole sessions: the input is everything typed from start-up to the
// end of input. Each run goes in-process with no pauses, any backup goes to
// a scratch directory, and every sale is checked against the ledger.
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "admin.h"
#include "counter.h"

using namespace ovenlark;

namespace {

const std::string &scratch() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/ovenlark-fuzz-XXXXXX";
        const char *made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

// What the ledger must hold after each sale.
struct books {
    int orders = 0;
    int cards = 0;

    void check(const shop &s, const sale &x) {
        ++orders;
        if (x.bycard) ++cards;
        const node *item = findfood(s.cat, x.serial);
        bool sound = ordercount(s.led) == orders && cardcount(s.led) == cards && item &&
                     item->quantity == x.stockbefore - x.quantity && s.led.orderserial.back() == x.serial &&
                     s.led.orderquantity.back() == x.quantity;
        // A card payment belongs to the order just recorded: same amount.
        if (x.bycard)
            sound = sound && s.led.cardamount.back() ==
                                 static_cast<float>(static_cast<double>(item->price) * x.quantity);
        if (!sound) __builtin_trap();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    console c = stringconsole(std::string(reinterpret_cast<const char *>(data), size), nullptr, [](int) {});
    shop s;
    s.admin_password = 5081936;
    backupplace place;
    place.dir = scratch();
    s.admin = [&place](console &con, shop &sh) { admin_login(con, sh, place); };
    books b;
    s.onsale = [&b](const shop &sh, const sale &x) { b.check(sh, x); };
    if (run(c, s) != 1) __builtin_trap();
    return 0;
}
