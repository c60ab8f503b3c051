// The report cases that both the report writer's tests and the dbrun scenarios run: a small
// block of sales lines (line number, customer, order, amount, date), report layouts over it,
// the records, and the spool file each case must produce (tests/runtime/reports/).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sysfiles/report_format.h"

namespace report_cases {

// The block: field 1 the line number (the key), then customer, order, amount, date.
inline constexpr const char* kBlock = "SALE";
inline constexpr int kLineWidth = 4, kCustomerWidth = 8, kOrderWidth = 5, kAmountWidth = 9,
                     kDateWidth = 6;
inline constexpr int kRecordLength =
    6 + kLineWidth + kCustomerWidth + kOrderWidth + kAmountWidth + kDateWidth;
enum Field { kLine = 1, kCustomer = 2, kOrder = 3, kAmount = 4, kDate = 5 };

// The call block the reports are printed for.
inline constexpr const char* kUser = "ANN";
inline constexpr const char* kMonth = "03", *kDay = "04", *kYear = "26";
inline constexpr const char* kPort = "01";
// The time of day the runs start at (the scenarios' virtual clock).
inline constexpr const char* kTime = "14:05:09";
// The title typed at run time (centred by the user in its 40 characters).
inline constexpr const char* kTitle = "           MONTHLY ORDERS";

inline dbs::ReportItem item(char kind, int section, int line, int column, int number = 0,
                            std::string text = "", int slot = 0) {
  dbs::ReportItem it;
  it.kind = kind;
  it.section = section;
  it.line = line;
  it.column = column;
  it.number = number;
  it.text = std::move(text);
  it.slot = slot;
  return it;
}

struct Row {
  const char* customer;
  const char* order;
  const char* amount;
  const char* date;
};

// The stored record of row `n` (1-based line number) as the block keeps it.
inline std::string record_of(int n, const Row& row) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Y  0  %4d%-8.8s%5.5s%9.9s%-6.6s", n, row.customer, row.order,
                row.amount, row.date);
  return buf;
}

// Page header: the 80-column heading and a column line; detail: customer, order, amount.
inline dbs::ReportLayout order_layout(const char* name, int levels) {
  dbs::ReportLayout l;
  l.block_id = kBlock;
  l.name = name;
  l.page_length = 66;
  l.header_lines = 9;
  l.detail_lines = 1;
  l.break_levels = levels;
  l.items = {
      item('S', 1, 7, 1, dbs::kRfSpecialHeading80),
      item('P', 1, 9, 3, 0, "CUSTOMER"),
      item('P', 1, 9, 14, 0, "ORDER"),
      item('P', 1, 9, 26, 0, "AMOUNT"),
      item('V', 2, 10, 3, kCustomer),
      item('V', 2, 10, 14, kOrder, "T"),
      item('V', 2, 10, 22, kAmount, "F(7.2,)"),
  };
  return l;
}

inline const std::vector<Row>& orders() {
  static const std::vector<Row> rows = {
      {"ACME", "1", "1000.00", "260301"},
      {"ACME", "1", "5.50", "260302"},
      {"ACME", "2", "7.25", "260310"},
      {"BOLT", "3", "12345.6", "260315"},
  };
  return rows;
}

struct Case {
  const char* file;  // the expected spool file
  dbs::ReportLayout layout;
  std::vector<Row> rows;
  const char* answers = "";  // keys for the questions during the run (the sequence check)
};

inline std::vector<Case> cases() {
  std::vector<Case> out;

  out.push_back({"no_levels.PRT", order_layout("PLAIN", 0), orders()});

  dbs::ReportLayout end_level = order_layout("ENDLVL", 1);
  end_level.breaks[0] = dbs::ReportBreak{true, 0, dbs::kRfEndLevel};
  end_level.items.push_back(item('P', 3, 12, 3, 0, "RECORDS"));
  end_level.items.push_back(item('T', 3, 12, 14, 0, "F(5.)", 1));
  end_level.items.push_back(item('T', 3, 12, 22, kAmount, "", 2));
  out.push_back({"end_level.PRT", end_level, orders()});

  // Level 1 breaks on the order, level 2 on the customer and counts its orders.
  dbs::ReportLayout two = order_layout("TWOLVL", 2);
  two.breaks[0] = dbs::ReportBreak{true, 0, kOrder};
  two.breaks[1] = dbs::ReportBreak{true, 0, kCustomer};
  two.items.push_back(item('P', 3, 11, 14, 0, "ORDER TOTAL"));
  two.items.push_back(item('T', 3, 11, 26, kAmount, "F(7.2,)", 1));
  two.items.push_back(item('P', 4, 12, 3, 0, "CUSTOMER TOTAL"));
  two.items.push_back(item('T', 4, 12, 26, kAmount, "F(7.2,)", 1));
  two.items.push_back(item('P', 4, 13, 3, 0, "ORDERS"));
  two.items.push_back(item('T', 4, 13, 14, dbs::kRfSubBreakTotal, "F(3.)", 2));
  out.push_back({"two_levels.PRT", two, orders()});

  dbs::ReportLayout none = end_level;
  none.name = "NONE";
  out.push_back({"no_records.PRT", none, {}});

  // Descending customers with the sequence check answered Y once: every change is a break.
  dbs::ReportLayout descending = order_layout("DESC", 1);
  descending.breaks[0] = dbs::ReportBreak{true, 0, kCustomer};
  descending.items.push_back(item('T', 3, 11, 22, kAmount, "F(7.2,)", 1));
  out.push_back({"out_of_order.PRT",
                 descending,
                 {{"CAL", "1", "3.00", ""}, {"BEA", "2", "2.00", ""}, {"ANN", "3", "1.00", ""}},
                 "Y{ENTER}"});

  // Page length 12: the heading counts 6 lines, the column line stands on line 9, so three
  // detail lines fit; the customer in the page header (X) appears on the first page only.
  dbs::ReportLayout paged = order_layout("PAGED", 0);
  paged.page_length = 12;
  paged.items.insert(paged.items.begin() + 4, item('V', 1, 9, 40, kCustomer, "X"));
  std::vector<Row> many;
  for (const char* n : {"ANN", "BEA", "CAL", "DAN", "EVE", "FAY", "GUS", "HAL", "IDA"}) {
    many.push_back({n, "9", "1.00", "260101"});
  }
  out.push_back({"paged.PRT", paged, many});

  // Special forms: no banner, no trailer, no form feed; no heading either (the forms are
  // printed already), the date as MM/DD/YY.
  dbs::ReportLayout special = order_layout("FORMS", 1);
  special.form_size = dbs::kRfFormSpecial;
  special.breaks[0] = dbs::ReportBreak{true, 0, dbs::kRfEndLevel};
  special.items.erase(special.items.begin());
  special.items.push_back(item('V', 2, 10, 40, kDate, "D(2"));
  special.items.push_back(item('T', 3, 12, 22, kAmount, "F(7.2,)", 1));
  out.push_back({"preprinted_forms.PRT", special, orders()});
  return out;
}

// A list of names for the screen: a new page (ten empty lines on the screen), a header
// line, one name per detail line.
inline dbs::ReportLayout screen_layout() {
  dbs::ReportLayout l;
  l.block_id = kBlock;
  l.name = "NAMES";
  l.header_lines = 2;
  l.detail_lines = 1;
  l.items = {item('S', 1, 1, 1, dbs::kRfSpecialNewPage), item('P', 1, 2, 1, 0, "NAMES"),
             item('V', 2, 3, 3, kCustomer)};
  return l;
}

}  // namespace report_cases
