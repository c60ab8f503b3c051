#include "tools/demo_app.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace dbtool {

uint64_t DemoRandom::next() {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int DemoRandom::below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

const std::vector<DemoBlock>& demo_blocks() {
  static const std::vector<DemoBlock> blocks = {
      {"CUST",
       {
           {.number = 1, .name = "CUSTNO", .prompt = "Customer number", .integer_width = 5,
            .edit = 240, .data_type = 'N', .override_flag = 'Y', .legal = "1 to 99999",
            .sample = "10234", .note1 = "The customer's number, the key of the block"},
           {.number = 2, .name = "NAME", .prompt = "Name", .integer_width = 24,
            .note1 = "Person or company name"},
           {.number = 3, .name = "STREET", .prompt = "Street", .integer_width = 24},
           {.number = 4, .name = "CITY", .prompt = "City", .integer_width = 16},
           {.number = 5, .name = "STATE", .prompt = "State", .integer_width = 2, .edit = 638,
            .param = "NY|NJ|CT|PA|MA", .override_flag = 'Y', .legal = "NY NJ CT PA MA",
            .sample = "NJ"},
           {.number = 6, .name = "ZIP", .prompt = "ZIP code", .integer_width = 5,
            .data_type = 'N'},
           {.number = 7, .name = "CREDIT", .prompt = "Credit limit", .integer_width = 7,
            .decimals = 2, .edit = 240, .data_type = 'N', .history = 'Y',
            .legal = "Up to 9999999.99", .sample = "2500",
            .note1 = "Changes are logged in the change history"},
           {.number = 8, .name = "SINCE", .prompt = "Customer since", .integer_width = 6,
            .edit = 238, .data_type = 'N', .default_value = "*",
            .legal = "A date MMDDYY", .sample = "031592",
            .note1 = "Stored as YYMMDD; new records get today"},
           {.number = 9, .name = "ACTIVE", .prompt = "Active (Y/N)", .integer_width = 1,
            .edit = 255, .default_value = "Y", .override_flag = 'Y', .legal = "Y or N"},
           {.number = 10, .name = "SALESREP", .prompt = "Sales rep", .integer_width = 1,
            .edit = 601, .param = "ABCDE", .override_flag = 'Y', .legal = "A B C D or E"},
       }},
      {"PART",
       {
           {.number = 1, .name = "PARTNO", .prompt = "Part number", .integer_width = 6,
            .legal = "Two letters and four digits", .sample = "HW1001"},
           {.number = 2, .name = "DESCR", .prompt = "Description", .integer_width = 24},
           {.number = 3, .name = "PRICE", .prompt = "Unit price", .integer_width = 6,
            .decimals = 2, .edit = 240, .data_type = 'N', .sample = "12.50"},
           {.number = 4, .name = "QTY", .prompt = "Quantity on hand", .integer_width = 5,
            .edit = 602, .param = "0-20000", .data_type = 'N', .legal = "0 to 20000"},
           {.number = 5, .name = "CATEGORY", .prompt = "Category", .integer_width = 1,
            .edit = 603, .param = "HTEGS", .override_flag = 'Y',
            .legal = "H hardware T tools E electrical G garden S safety"},
       }},
      {"ORDL",
       {
           {.number = 1, .name = "ORDERNO", .prompt = "Order number", .integer_width = 6,
            .edit = 240, .data_type = 'N', .override_flag = 'Y',
            .note1 = "Order number and line form the key"},
           {.number = 2, .name = "LINE", .prompt = "Line", .integer_width = 3, .edit = 240,
            .data_type = 'N', .override_flag = 'Y'},
           {.number = 3, .name = "CUSTNO", .prompt = "Customer number", .integer_width = 5,
            .edit = 637, .param = "CUST(4<-2)", .data_type = 'N', .override_flag = 'Y',
            .legal = "A customer number", .sample = "10234",
            .note1 = "Looked up in the customers; L starts the lookup"},
           {.number = 4, .name = "CUSTNAME", .prompt = "Customer name", .integer_width = 24,
            .kind = 'L', .note1 = "Copied from the customer record"},
           {.number = 5, .name = "PARTNO", .prompt = "Part number", .integer_width = 6,
            .edit = 637, .param = "PART(6<-2,7<-3)", .override_flag = 'Y', .sample = "HW1001",
            .note1 = "Looked up in the parts; L starts the lookup"},
           {.number = 6, .name = "PARTDESC", .prompt = "Part description", .integer_width = 24,
            .kind = 'L'},
           {.number = 7, .name = "PRICE", .prompt = "Unit price", .integer_width = 6,
            .decimals = 2, .kind = 'D', .edit = 240, .data_type = 'N',
            .note1 = "Copied from the part when the line is added"},
           {.number = 8, .name = "QTY", .prompt = "Quantity", .integer_width = 4, .edit = 240,
            .data_type = 'N'},
           {.number = 9, .name = "ORDDATE", .prompt = "Order date", .integer_width = 6,
            .edit = 238, .data_type = 'N', .default_value = "*", .legal = "A date MMDDYY"},
           {.number = 10, .name = "PERIOD", .prompt = "Accounting period", .integer_width = 4,
            .edit = 236, .data_type = 'N', .legal = "YYPP, period 1 to 13"},
           {.number = 11, .name = "TIME", .prompt = "Time taken", .integer_width = 4,
            .edit = 234, .data_type = 'N', .legal = "HHMM, 0 to 2400"},
           {.number = 12, .name = "DELIVER", .prompt = "Delivery month/day", .integer_width = 4,
            .edit = 237, .data_type = 'N', .legal = "MMDD"},
           {.number = 999, .name = "KEY", .prompt = "Order and line", .integer_width = 9,
            .kind = 'C', .edit = 2},
       }},
  };
  return blocks;
}

namespace {

struct ScreenBuilder {
  dbs::ScreenFormat s;
  std::string block, name;
  int seq = 0;

  ScreenBuilder(const char* b, const char* n, const char* password) : block(b), name(n) {
    s.header = dbs::make_screen_header(b, n, password);
  }
  int next() { return seq += 5; }
  void prompt(int row, int col, const char* text) {
    // A prompt longer than the stored text would be cut on the screen.
    if (std::strlen(text) > static_cast<size_t>(dbs::kSfTextWidth)) {
      throw std::logic_error(std::string("demo prompt too long: ") + text);
    }
    s.items.push_back(dbs::make_prompt_item(block, name, next(), row, col, text));
  }
  void special(int row, int type) {
    s.items.push_back(dbs::make_special_item(block, name, next(), row, type));
  }
  // A field with the dictionary's prompt at column 5 and the field at column 28.
  void field(int number, int row, char kind = 'V') {
    s.items.push_back(dbs::make_field_item(block, name, next(), kind, row, 28, number, row, 5));
  }
  // A field shown beside another one, without a prompt.
  void bare(int number, int row, int col, char kind) {
    s.items.push_back(dbs::make_field_item(block, name, next(), kind, row, col, number, 0, 0));
  }
};

dbs::ScreenFormat customer_screen(const char* name, const char* password, const char* title,
                                  bool privileged) {
  ScreenBuilder b("CUST", name, password);
  b.prompt(3, 40 - static_cast<int>(std::strlen(title)) / 2, title);
  b.special(5, dbs::kSfSpecialDoubleLine);
  for (int f = 1; f <= 10; ++f) b.field(f, 6 + f);
  b.special(18, dbs::kSfSpecialBar);
  b.prompt(20, 5, "F5 field help or lists");
  b.prompt(21, 5, "F4 user status");
  if (privileged) b.s.header.restricted[0] = 'Y';
  return b.s;
}

}  // namespace

std::vector<dbs::ScreenFormat> demo_screens() {
  std::vector<dbs::ScreenFormat> screens;
  screens.push_back(customer_screen("MAIN", "", "CUSTOMERS", false));
  screens.push_back(
      customer_screen(kDemoAdminScreen, kDemoAdminPassword, "CUSTOMERS: ALL RECORDS", true));

  ScreenBuilder parts("PART", "MAIN", "");
  parts.prompt(3, 38, "PARTS");
  parts.special(5, dbs::kSfSpecialDoubleLine);
  for (int f = 1; f <= 5; ++f) parts.field(f, 6 + f);
  parts.special(14, dbs::kSfSpecialBar);
  parts.prompt(16, 5, "Categories: H T E G S");
  screens.push_back(parts.s);

  ScreenBuilder lines("ORDL", "MAIN", "");
  lines.prompt(3, 34, "ORDER LINES");
  lines.special(5, dbs::kSfSpecialDoubleLine);
  lines.field(1, 7);
  lines.field(2, 8);
  lines.field(3, 10);
  lines.bare(4, 10, 36, 'I');
  lines.field(5, 11);
  lines.bare(6, 11, 36, 'I');
  lines.field(7, 12);
  lines.field(8, 13);
  lines.special(15, dbs::kSfSpecialBar);
  lines.field(9, 16);
  lines.field(10, 17);
  lines.field(11, 18);
  lines.field(12, 19);
  lines.prompt(21, 5, "L at a lookup: search");
  screens.push_back(lines.s);
  return screens;
}

namespace {

dbs::ReportItem report_item(char kind, int section, int line, int column, int number,
                            const char* text = "", int slot = 0) {
  dbs::ReportItem it;
  it.kind = kind;
  it.section = section;
  it.line = line;
  it.column = column;
  it.number = number;
  it.text = text;
  it.slot = slot;
  return it;
}

dbs::ReportItem prompt(int section, int line, int column, const char* text) {
  return report_item('P', section, line, column, 0, text);
}

}  // namespace

std::vector<dbs::ReportLayout> demo_reports() {
  using dbs::ReportBreak;
  std::vector<dbs::ReportLayout> reports;

  // Customers, one per line, with a count at the end of the report.
  dbs::ReportLayout list;
  list.block_id = "CUST";
  list.name = "CLIST";
  list.page_length = 60;
  list.header_lines = 9;
  list.detail_lines = 1;
  list.break_levels = 1;
  list.breaks[0] = ReportBreak{true, 0, dbs::kRfEndLevel};
  list.items = {
      report_item('S', 1, 7, 1, dbs::kRfSpecialHeading80),
      prompt(1, 9, 2, "NUMBER"),
      prompt(1, 9, 10, "NAME"),
      prompt(1, 9, 36, "CITY"),
      prompt(1, 9, 53, "ST"),
      prompt(1, 9, 59, "CREDIT"),
      prompt(1, 9, 69, "SINCE"),
      report_item('V', 2, 10, 3, 1),
      report_item('V', 2, 10, 10, 2),
      report_item('V', 2, 10, 36, 4),
      report_item('V', 2, 10, 53, 5),
      report_item('V', 2, 10, 56, 7, "F(7.2,)"),
      report_item('V', 2, 10, 69, 8, "D(2"),
      prompt(3, 12, 3, "CUSTOMERS LISTED:"),
      report_item('T', 3, 12, 21, 0, "F(6.)", 1),
  };
  reports.push_back(list);

  // Order lines: level 1 closes each customer with the sum of its prices, level 2 (the end
  // of the report) carries the grand total and counts the customers.
  dbs::ReportLayout by_customer;
  by_customer.block_id = "ORDL";
  by_customer.name = "BYCUST";
  by_customer.page_length = 60;
  by_customer.header_lines = 9;
  by_customer.detail_lines = 1;
  by_customer.break_levels = 2;
  by_customer.breaks[0] = ReportBreak{true, 0, 3};
  by_customer.breaks[1] = ReportBreak{true, 0, dbs::kRfEndLevel};
  by_customer.items = {
      report_item('S', 1, 7, 1, dbs::kRfSpecialHeading80),
      prompt(1, 9, 2, "CUSTOMER"),
      prompt(1, 9, 12, "ORDER"),
      prompt(1, 9, 19, "LINE"),
      prompt(1, 9, 25, "PART"),
      prompt(1, 9, 33, "QTY"),
      prompt(1, 9, 42, "PRICE"),
      report_item('V', 2, 10, 3, 3),
      report_item('V', 2, 10, 12, 1),
      report_item('V', 2, 10, 19, 2),
      report_item('V', 2, 10, 25, 5),
      report_item('V', 2, 10, 32, 8),
      report_item('V', 2, 10, 38, 7, "F(6.2,)"),
      prompt(3, 11, 12, "CUSTOMER TOTAL"),
      report_item('T', 3, 11, 36, 7, "F(8.2,)", 1),
      prompt(4, 13, 12, "GRAND TOTAL"),
      report_item('T', 4, 13, 35, 7, "F(9.2,)", 1),
      prompt(4, 14, 12, "CUSTOMERS"),
      report_item('T', 4, 14, 42, dbs::kRfSubBreakTotal, "F(6.)", 2),
      report_item('S', 4, 15, 1, dbs::kRfSpecialRule80),
  };
  reports.push_back(by_customer);

  // The parts ordered, on 132-column paper: the part's description comes from the parts
  // block through the lookup, the order date is shown MM/DD/YY.
  dbs::ReportLayout parts;
  parts.block_id = "ORDL";
  parts.name = "PARTS";
  parts.page_length = 60;
  parts.header_lines = 9;
  parts.detail_lines = 1;
  parts.break_levels = 1;
  parts.form_size = dbs::kRfForm132;
  parts.breaks[0] = ReportBreak{true, 0, dbs::kRfEndLevel};
  parts.items = {
      report_item('S', 1, 7, 1, dbs::kRfSpecialHeading132),
      prompt(1, 9, 2, "PART"),
      prompt(1, 9, 12, "DESCRIPTION"),
      prompt(1, 9, 40, "ORDER"),
      prompt(1, 9, 50, "DATE"),
      prompt(1, 9, 62, "QTY"),
      prompt(1, 9, 72, "PRICE"),
      prompt(1, 9, 90, "CUSTOMER"),
      report_item('V', 2, 10, 2, 5),
      report_item('O', 2, 10, 12, 6),
      report_item('V', 2, 10, 40, 1),
      report_item('V', 2, 10, 50, 9, "D(2"),
      report_item('V', 2, 10, 61, 8, "F(4.)"),
      report_item('V', 2, 10, 68, 7, "F(6.2,)"),
      report_item('O', 2, 10, 90, 4),
      prompt(3, 12, 40, "UNITS ORDERED"),
      report_item('T', 3, 12, 58, 8, "F(7.,)", 1),
      prompt(3, 13, 40, "ORDER LINES"),
      report_item('T', 3, 13, 58, 0, "F(7.,)", 2),
      report_item('S', 3, 14, 1, dbs::kRfSpecialRule132),
  };
  reports.push_back(parts);
  return reports;
}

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

template <size_t N>
const char* pick(DemoRandom& r, const char* const (&list)[N]) {
  return list[r.below(static_cast<int>(N))];
}

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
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
  return fmt("%2d%2d%2d", r.between(first_year, last_year), r.between(1, 12), r.between(1, 28));
}

}  // namespace

bool demo_data(std::vector<DemoData>& out, std::string& error) {
  out.clear();
  for (const auto& b : demo_blocks()) {
    DemoData d;
    d.code = b.code;
    std::vector<std::string> dict;
    for (const auto& f : b.fields) dict.push_back(dict_record_text(b.code, f));
    if (!build_layout(b.code, dict, d.layout, error)) return false;
    out.push_back(std::move(d));
  }
  DemoData& cust = out[0];
  DemoData& part = out[1];
  DemoData& ordl = out[2];
  DemoRandom r(19860315);

  const int kCustomers = 300;
  std::vector<std::string> customer_numbers;
  for (int i = 0; i < kCustomers; ++i) {
    // Five-digit numbers: the order lines' lookup compares the typed text with the key.
    int number = 10000 + i * 7 + r.below(7);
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
    const PartKind& kind = kPartKinds[i % 5];
    int restriction = (i % 31 == 7) ? 3 : 0;
    std::string rec = new_record(part.layout, restriction);
    PartInfo info{fmt("%s%04d", kind.prefix, 1001 + i / 5),
                  fmt("%9.2f", r.between(49, 49999) / 100.0)};
    std::string descr = kind.names[(i / 5) % 6];
    if (i / 30 > 0) descr += fmt(" mk%d", i / 30 + 1);
    put(rec, part.layout, "PARTNO", info.number);
    put(rec, part.layout, "DESCR", descr);
    put(rec, part.layout, "PRICE", info.price);
    put(rec, part.layout, "QTY", fmt("%5d", r.between(0, 2000)));
    put(rec, part.layout, "CATEGORY", std::string(1, kind.category));
    parts.push_back(info);
    part.records.push_back(rec);
  }

  const int kOrders = 1000;
  for (int order = 1; order <= kOrders; ++order) {
    const std::string& customer = customer_numbers[static_cast<size_t>(r.below(kCustomers))];
    std::string date = stored_date(r, 98, 99);
    int year = std::atoi(date.substr(0, 2).c_str());
    int month = std::atoi(date.substr(2, 2).c_str());
    std::string period = fmt("%4d", year * 100 + month);
    int lines = r.between(1, 5);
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
      put(rec, ordl.layout, "TIME", fmt("%4d", r.between(8, 17) * 100 + r.below(60)));
      put(rec, ordl.layout, "DELIVER", fmt("%2d%2d", r.between(1, 12), r.between(1, 28)));
      ordl.records.push_back(rec);
    }
  }
  return true;
}

}  // namespace dbtool
