/*
 * Builds the demo's customer, part and order-line records as fixed-width texts from one
 * pseudo-random stream. demo_data parses the three dictionary files into layouts first; then put
 * places each value by looking its field up by name in the layout. Customers and parts come before
 * the orders, because order lines draw their customer numbers, part numbers and prices from the
 * lists those loops leave behind. All draws share one generator, so adding, removing or moving a
 * draw changes the data generated after it.
 */
#include "tools/demo_app.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dbtool {

// Only the addition changes the state; the mixing steps work on a copy. Unsigned arithmetic wraps
// modulo 2^64, and the algorithm counts on that.
uint64_t DemoRandom::next() {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Takes the remainder of a 64-bit draw, whose bias is negligible for the small n used here. The
// caller must keep n at 1 or more, as 0 would divide by zero.
int DemoRandom::below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

namespace {

const char* const kFirst[] = {"Anna",  "Ben",   "Carla", "David", "Edith", "Frank", "Grace",
                              "Harold", "Irene", "Jack",  "Karen", "Louis", "Maria", "Nathan",
                              "Olga",  "Peter", "Rosa",  "Samuel", "Tina", "Victor"};
const char* const kLast[] = {"Adams",   "Baker",  "Castillo", "Dunn",   "Ellison", "Fischer",
                             "Gordon",  "Hughes", "Iverson",  "Jensen", "Kowalski", "Larsen",
                             "Moreau",  "Novak",  "O'Brien",  "Patel",  "Quinn",   "Russo",
                             "Schmidt", "Turner", "Varga",    "Walsh"};
const char* const kCompanySuffix[] = {"Supply", "Builders", "& Sons", "Hardware", "Farms"};
const char* const kStreets[] = {"Main St",    "Oak Ave",    "Maple Dr",  "Church Rd",
                                "Mill Lane",  "Park Place", "River Rd",  "Elm St",
                                "Hillside Ave", "Station Rd"};
struct City {
  const char* name;
  const char* state;
  int zip;
};
// ZIP codes stand here without their leading zero, since 07102 would be read as an octal literal.
// "%05d" in demo_data restores it: 7102 becomes "07102".
const City kCities[] = {
    {"Albany", "NY", 12207},    {"Buffalo", "NY", 14202},  {"Ithaca", "NY", 14850},
    {"Newark", "NJ", 7102},     {"Trenton", "NJ", 8608},   {"Princeton", "NJ", 8540},
    {"Hartford", "CT", 6103},   {"New Haven", "CT", 6510}, {"Scranton", "PA", 18503},
    {"Allentown", "PA", 18101}, {"Erie", "PA", 16501},     {"Worcester", "MA", 1608},
    {"Springfield", "MA", 1103},
};
struct PartKind {
  char category;
  const char* prefix;
  // demo_data picks with (i / 5) % 6, so each kind needs all six names; a shorter list would leave
  // null pointers at the end.
  const char* names[6];
};
const PartKind kPartKinds[] = {
    {'H', "HW", {"Wood screws 4x40", "Hinge, brass", "Door handle", "Wall plug 8mm",
                 "Padlock 40mm", "Shelf bracket"}},
    {'T', "TL", {"Claw hammer", "Screwdriver set", "Hand saw", "Spirit level",
                 "Pliers, combination", "Tape measure 5m"}},
    {'E', "EL", {"Extension cord 10m", "Light bulb 60W", "Wall socket", "Cable clips",
                 "Fuse 13A", "Switch, single"}},
    {'G', "GD", {"Garden hose 25m", "Rake", "Spade", "Plant pots (10)", "Watering can",
                 "Pruning shears"}},
    {'S', "SF", {"Safety goggles", "Work gloves", "Ear defenders", "Dust masks (5)",
                 "First aid kit", "Hard hat"}},
};

// N is deduced from the table, so a table can grow or shrink without a change to the callers.
template <size_t N>
const char* pick(DemoRandom& r, const char* const (&list)[N]) {
  return list[r.below(static_cast<int>(N))];
}

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  // Longer results are cut to 127 characters, since vsnprintf keeps the last byte for the
  // terminator.
  char buf[128];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// Puts `value` into the record at the field's offset, left-aligned and blank padded.
void put(std::string& rec, const BlockLayout& layout, const char* name, const std::string& value) {
  const LayoutField* f = layout.field_named(name);
  // A field the dictionary lacks, or one with no place in the record (negative offset), is passed
  // over without an error, so a renamed field simply stays blank.
  if (!f || f->offset < 0) return;
  for (int k = 0; k < f->width; ++k) {
    rec[static_cast<size_t>(f->offset + k)] =
        k < static_cast<int>(value.size()) ? value[static_cast<size_t>(k)] : ' ';
  }
}

std::string new_record(const BlockLayout& layout, int restriction) {
  std::string rec(static_cast<size_t>(layout.record_length), ' ');
  rec.replace(0, dbs::kRecordPrefixWidth, dbs::record_prefix_text(restriction));
  return rec;
}

// A date as the date edit stores it: "%2d%2d%2d" of year, month, day. The edit reads a text
// as YYMMDD only when its first two digits are 80 or more (else as MMDDYY), and it runs
// again on every field a Change keeps: stored years must be 80 to 99 to pass it unchanged.
std::string stored_date(DemoRandom& r, int first_year, int last_year) {
  // Months and days below 10 keep a leading blank: 98, 3, 7 gives "98 3 7". Days stop at 28 so
  // that the date exists in every month.
  return fmt("%2d%2d%2d", r.between(first_year, last_year), r.between(1, 12), r.between(1, 28));
}

}  // namespace

bool demo_data(std::vector<DemoData>& out, std::string& error) {
  out.clear();
  // The order of the codes matters: out[0], out[1] and out[2] are taken as customers, parts and
  // order lines below.
  for (const char* code : {"CUST", "PART", "ORDL"}) {
    const std::string name = std::string(code) + ".dict";
    const auto& files = demo_app_files();
    auto file = std::find_if(files.begin(), files.end(),
                             [&](const AppFile& f) { return f.name == name; });
    DictText dict;
    TextProblem problem;
    if (file == files.end()) {
      error = "the demo application has no " + name;
      return false;
    }
    if (!parse_dict_text(file->text, dict, problem)) {
      error = name + ":" + std::to_string(problem.line) + ": " + problem.reason;
      return false;
    }
    DemoData d;
    d.code = code;
    if (!build_layout(code, dict.records, d.layout, error)) return false;
    out.push_back(std::move(d));
  }
  // These references point into `out`, so nothing may be added to it from here on; a reallocation
  // would leave them dangling.
  DemoData& cust = out[0];
  DemoData& part = out[1];
  DemoData& ordl = out[2];
  DemoRandom r(19860315);

  const int kCustomers = 300;
  std::vector<std::string> customer_numbers;
  // Each customer draws from a band of seven numbers of its own: 10000 to 10006 for the first,
  // 10007 to 10013 for the second, 12093 to 12099 for the last. The numbers are therefore unique
  // and ascending without a check for duplicates.
  for (int i = 0; i < kCustomers; ++i) {
    // Five-digit numbers: the order lines' lookup compares the typed text with the key.
    int number = 10000 + i * 7 + r.below(7);
    // Gives a few records a nonzero restriction: 13 of the 300 customers get 5 (i = 11, 34, ...)
    // and 7 get 9 (i = 20, 61, ...).
    int restriction = (i % 23 == 11) ? 5 : (i % 41 == 20 ? 9 : 0);
    std::string rec = new_record(cust.layout, restriction);
    std::string no = fmt("%5d", number);
    customer_numbers.push_back(no);
    std::string name = r.below(4) == 0
                           ? fmt("%s %s", pick(r, kLast), pick(r, kCompanySuffix))
                           : fmt("%s %s", pick(r, kFirst), pick(r, kLast));
    const City& city = kCities[r.below(static_cast<int>(std::size(kCities)))];
    put(rec, cust.layout, "CUSTNO", no);
    put(rec, cust.layout, "NAME", name);
    put(rec, cust.layout, "STREET", fmt("%d %s", r.between(1, 999), pick(r, kStreets)));
    put(rec, cust.layout, "CITY", city.name);
    put(rec, cust.layout, "STATE", city.state);
    put(rec, cust.layout, "ZIP", fmt("%05d", city.zip));
    put(rec, cust.layout, "CREDIT", fmt("%10.2f", r.between(5, 500) * 100.0));
    put(rec, cust.layout, "SINCE", stored_date(r, 80, 95));
    put(rec, cust.layout, "ACTIVE", r.below(10) == 0 ? "N" : "Y");
    put(rec, cust.layout, "SALESREP", std::string(1, static_cast<char>('A' + r.below(5))));
    cust.records.push_back(rec);
  }

  const int kParts = 200;
  struct PartInfo {
    std::string number, price;
  };
  std::vector<PartInfo> parts;
  for (int i = 0; i < kParts; ++i) {
    // The kinds take turns, and the number rises once per round of five, so each kind has 1001 to
    // 1040. For i = 7 the kind is the third and 7 / 5 = 1, which gives "EL1002", "Light bulb 60W".
    const PartKind& kind = kPartKinds[i % 5];
    int restriction = (i % 31 == 7) ? 3 : 0;
    std::string rec = new_record(part.layout, restriction);
    PartInfo info{fmt("%s%04d", kind.prefix, 1001 + i / 5),
                  fmt("%9.2f", r.between(49, 49999) / 100.0)};
    std::string descr = kind.names[(i / 5) % 6];
    // After 30 parts the names repeat, so a suffix tells them apart: i = 37 is again "Light bulb
    // 60W", now with " mk2".
    if (i / 30 > 0) descr += fmt(" mk%d", i / 30 + 1);
    put(rec, part.layout, "PARTNO", info.number);
    put(rec, part.layout, "DESCR", descr);
    put(rec, part.layout, "PRICE", info.price);
    put(rec, part.layout, "QTY", fmt("%5d", r.between(0, 2000)));
    put(rec, part.layout, "CATEGORY", std::string(1, kind.category));
    // The price is kept as formatted text, so an order line carries exactly the characters of the
    // part record.
    parts.push_back(info);
    part.records.push_back(rec);
  }

  const int kOrders = 1000;
  for (int order = 1; order <= kOrders; ++order) {
    const std::string& customer = customer_numbers[static_cast<size_t>(r.below(kCustomers))];
    std::string date = stored_date(r, 98, 99);
    // The period is derived from the stored date text; atoi skips the blank before a one-digit
    // month. "98 3 7" gives 98 and 3, hence "9803".
    int year = std::atoi(date.substr(0, 2).c_str());
    int month = std::atoi(date.substr(2, 2).c_str());
    std::string period = fmt("%4d", year * 100 + month);
    int lines = r.between(1, 5);
    // Lines count from 1 within each order, so order number and line number together identify one
    // record.
    for (int line = 1; line <= lines; ++line) {
      const PartInfo& p = parts[static_cast<size_t>(r.below(kParts))];
      std::string rec = new_record(ordl.layout, 0);
      put(rec, ordl.layout, "ORDERNO", fmt("%6d", 100000 + order));
      put(rec, ordl.layout, "LINE", fmt("%3d", line));
      put(rec, ordl.layout, "CUSTNO", customer);
      put(rec, ordl.layout, "PARTNO", p.number);
      put(rec, ordl.layout, "PRICE", p.price);
      put(rec, ordl.layout, "QTY", fmt("%4d", r.between(1, 50)));
      put(rec, ordl.layout, "ORDDATE", date);
      put(rec, ordl.layout, "PERIOD", period);
      // Hour and minute are packed into one number from 800 to 1759; five past nine is 905, stored
      // as " 905".
      put(rec, ordl.layout, "TIME", fmt("%4d", r.between(8, 17) * 100 + r.below(60)));
      put(rec, ordl.layout, "DELIVER", fmt("%2d%2d", r.between(1, 12), r.between(1, 28)));
      ordl.records.push_back(rec);
    }
  }
  return true;
}

}  // namespace dbtool
