// The Z block: the figures of one close of the day, as --close prints them
// and the report reprints them where the close falls.
#pragma once

#include <string>
#include <vector>

#include "journal/close.h"
#include "journal/values.h"

namespace ovenlark {

// The block: a "Z 12" heading ("Z 12 DUPLICATE" for a reprint), then each
// figure labelled on a line of its own, within 80 columns, ending with
// "Chain head: SEQ:HEX". Every line ends with a line end.
std::string zblock(const zfigures &z, bool duplicate);

}  // namespace ovenlark
