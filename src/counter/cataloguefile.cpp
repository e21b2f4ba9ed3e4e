#include "counter/cataloguefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>

#include "console/files.h"
#include "console/text.h"
#include "journal/format.h"
#include "journal/values.h"

namespace ovenlark {

std::string pricerefusal(const std::string &written, float &price) {
    priceread p = pricefield(written, price);
    if (p == priceread::notanumber) return "the price is not a plain decimal number";
    if (p == priceread::notfinite) return "the price is too large for the till";
    // A sale never pays the customer, and no sum of money passes the bound.
    if (price < 0) return "the price is negative";
    // Judged as written, not as rounded to single precision, in which a
    // price past the bound can come back below it.
    long double exact = std::strtold(written.c_str(), nullptr);
    if (exact * 100 > static_cast<long double>(moneybound))
        return "the price is past the most the till takes, " + std::to_string(moneybound / 100) + ".00";
    return "";
}

namespace {

// Far above any shop's catalogue; the cap keeps a wrong path (a log, a
// disk image) from being read whole.
const std::size_t largestcatalogue = 16 * 1024 * 1024;
// Far above any shop's catalogue too. A first start holds each item a few
// times over (the list, its index, the rows the journal is given), about
// 1.5 KiB an item, so this keeps its peak well under 64 MiB.
const std::size_t mostitems = 10000;

const char *const columns[] = {"serial", "name", "price", "stock", "vat"};
const std::size_t required = 4;  // vat may be left out

std::string refusal(const std::string &path, const std::string &what) {
    return "ovenlark: the catalogue file " + path + " " + what;
}

std::string online(const std::string &path, long line, const std::string &what) {
    return refusal(path, "line " + std::to_string(line) + ": " + what);
}

// The name of column i, for a complaint.
std::string columnname(std::size_t i) {
    return i < std::size(columns) ? std::string("the ") + columns[i] : "field " + std::to_string(i + 1);
}

// One record as RFC 4180 quotes it, from at; at ends past its line end.
// lines counts the line ends a quoted field holds. Returns what is wrong,
// or empty.
std::string record(std::string_view text, std::size_t &at, std::vector<std::string> &fields, long &lines) {
    fields.clear();
    const std::size_t n = text.size();
    auto lineend = [&](std::size_t i) {
        return i < n && (text[i] == '\n' || (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n'));
    };
    for (;;) {
        fields.emplace_back();
        std::string &f = fields.back();
        std::size_t which = fields.size() - 1;
        if (at < n && text[at] == '"') {
            ++at;
            for (;;) {
                if (at >= n) return columnname(which) + " opens a quote that is never closed";
                if (text[at] == '"') {
                    if (at + 1 < n && text[at + 1] == '"') {
                        f += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                if (text[at] == '\n') ++lines;
                f += text[at++];
            }
            if (at < n && text[at] != ',' && !lineend(at))
                return columnname(which) + " goes on after its closing quote";
        } else {
            while (at < n && text[at] != ',' && !lineend(at)) {
                if (text[at] == '"') return columnname(which) + " holds a quote but is not quoted";
                f += text[at++];
            }
        }
        if (at < n && text[at] == ',') {
            ++at;
            continue;
        }
        if (at < n) at += text[at] == '\r' ? 2u : 1u;
        return "";
    }
}

// What is wrong with one item row, or empty.
std::string judge(const std::vector<std::string> &f, stockitem &item) {
    if (!wholenumber(f[0], item.serial)) return "the serial is not a signed 32-bit whole number";
    if (item.serial == 0) return "the serial is 0, which the order prompt takes as back";
    item.name = f[1];
    if (item.name.empty()) return "the name is empty";
    if (item.name.size() > 24) return "the name is longer than 24 bytes";
    // The add dialog's rule, so that the file puts on the screens only what
    // a keeper could have typed there.
    if (namefield(item.name) != item.name)
        return "the name holds a control byte other than a tab, or a bidi control, or is not valid UTF-8";
    if (std::string wrong = pricerefusal(f[2], item.price); !wrong.empty()) return wrong;
    if (!wholenumber(f[3], item.stock) || item.stock < 0 || f[3][0] == '-')
        return "the stock is not a whole number from 0 to 2147483647";
    item.vat = -1;
    if (f.size() > required && !f[4].empty() && !vatfield(f[4], item.vat))
        return "the vat is not a percentage from 0 to 100 with at most two decimals";
    return "";
}

}  // namespace

void loadcatalogue(catalogue &cat, const std::vector<stockitem> &items) {
    clearfood(cat);
    for (const stockitem &item : items) {
        insertend(cat, item.serial, item.name.c_str(), item.stock, item.price);
        // The file's serials are unique, so the one found is the one just added.
        findfood(cat, item.serial)->vat = item.vat;
    }
}

std::string cataloguetext(const catalogue &cat) {
    std::string text = "serial,name,price,stock,vat\n";
    for (const node *n = cat.list; n; n = n->next)
        text += std::to_string(n->serial) + "," + csvfield(n->name) + "," + pricetext(n->price) + "," +
                std::to_string(n->quantity) + "," + vattext(n->vat) + "\n";
    return text;
}

std::string parsecatalogue(std::string_view text, const std::string &path, std::vector<stockitem> &items) {
    items.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 BOM
    std::vector<std::string> fields;
    std::size_t at = 0;
    long line = 1, extra = 0;
    std::string wrong = record(text, at, fields, extra);
    if (!wrong.empty()) return online(path, line, wrong);
    std::size_t width = fields.size();
    bool header = width == required || width == std::size(columns);
    for (std::size_t i = 0; header && i < width; ++i) header = fields[i] == columns[i];
    if (!header)
        return online(path, line, "the header is not serial,name,price,stock or serial,name,price,stock,vat");
    line += extra + 1;
    // Where each serial was first seen, to name it in a complaint.
    std::unordered_map<int, long> seen;
    while (at < text.size()) {
        // Blank lines at the end, as editors leave them, hold no row.
        if (text.find_first_not_of("\r\n", at) == std::string_view::npos) break;
        extra = 0;
        wrong = record(text, at, fields, extra);
        if (!wrong.empty()) return online(path, line, wrong);
        if (fields.size() != width)
            return online(
                path, line,
                "has " + std::to_string(fields.size()) + " field(s), the header " + std::to_string(width));
        if (items.size() == mostitems)
            return online(path, line,
                          "is past the " + std::to_string(mostitems) + " items a catalogue may hold");
        stockitem item;
        wrong = judge(fields, item);
        if (!wrong.empty()) return online(path, line, wrong);
        auto [first, fresh] = seen.emplace(item.serial, line);
        if (!fresh)
            return online(path, line,
                          "the serial " + std::to_string(item.serial) + " is already on line " +
                              std::to_string(first->second));
        items.push_back(std::move(item));
        line += extra + 1;
    }
    // A day from no items would be told in the journal by no rows, and so
    // rebuilt on the seed.
    if (items.empty()) return online(path, 2, "the file holds no item");
    return "";
}

std::string readcataloguefile(const std::string &path, std::vector<stockitem> &items) {
    items.clear();
    // The settings' and the journal's rule: a link is followed only when it
    // is the user's own or root's, since in a shared folder another user's
    // would choose what the till sells; and a name that was no link is
    // never followed as one.
    const filecalls &fs = systemfiles();
    bool link;
    if (long long who = untrustedlink(fs, path, link); who >= 0)
        return refusal(path, "is a link of user " + std::to_string(who) +
                                 ", not yours or root's: remove it, or name the file itself");
    // Non-blocking, so that a FIFO at the path never holds the start-up.
    int fd = fs.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (link ? 0 : O_NOFOLLOW), 0);
    if (fd < 0) return refusal(path, std::string("cannot be read: ") + std::strerror(errno));
    std::unique_ptr<int, void (*)(int *)> closer(&fd, [](int *f) { close(*f); });
    struct stat st;
    if (fstat(fd, &st) != 0) return refusal(path, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refusal(path, "is not a regular file");
    // It sets what the till sells and at what price, as the settings do.
    if (std::string wrong = othercouldwrite(st, path); !wrong.empty()) return refusal(path, wrong);
    std::string text(static_cast<std::size_t>(std::min<off_t>(st.st_size, largestcatalogue)) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() > largestcatalogue) break;
            text.resize(std::min(text.size() * 2, largestcatalogue + 1));
        }
        ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refusal(path, std::string("cannot be read: ") + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > largestcatalogue) return refusal(path, "is larger than 16 MiB");
    text.resize(got);
    return parsecatalogue(text, path, items);
}

}  // namespace ovenlark
