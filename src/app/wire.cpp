/*
 * Stores a hook that runs adminlogin, holding place by reference, not copied.
 */
#include "app/wire.h"

namespace ovenlark {

void wireadmin(shop &s, const backupplace &place) {
    s.admin = [&place](console &c, shop &sh) { adminlogin(c, sh, place); };
}

}  // namespace ovenlark
