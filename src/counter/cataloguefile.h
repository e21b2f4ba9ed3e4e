// The shop's own catalogue file: a CSV file with the header
// serial,name,price,stock (and optionally vat), one item a row in the order
// the item table shows them, from which each new day starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "journal/values.h"

namespace ovenlark {

// One row of the file, as the till will hold it.
struct stockitem {
    int serial = 0;
    std::string name;
    float price = 0;
    int stock = 0;
    int vat = -1;  // hundredths of a percent; -1 when the row gives no rate
};

// Reads and judges the file: a regular file that nobody but the user or
// root could have written, every row whole and good. Returns a one-line
// complaint naming the file, the line (the header is line 1) and the field;
// empty when all is well, with the items filled in.
std::string readcataloguefile(const std::string &path, std::vector<stockitem> &items);

// Judges text as the file at path holds it (the path only names it in a
// complaint).
std::string parsecatalogue(std::string_view text, const std::string &path, std::vector<stockitem> &items);

// What is wrong with a price as written, by the file's rules (a plain
// decimal number, not negative, within the money bound): for the file and
// the till's price change. Empty when it is good, with price set.
std::string pricerefusal(const std::string &written, float &price);

// Empties the catalogue and loads the items, in their order.
void loadcatalogue(catalogue &cat, const std::vector<stockitem> &items);
// The catalogue in the file's format, with the rate column: what reads
// back as the same items.
std::string cataloguetext(const catalogue &cat);

}  // namespace ovenlark
