// The cursor choice of both designers, driven by key scripts on the headless screen.
#include <string>

#include "designer/designer.h"
#include "tests/support/headless_screen.h"

namespace {

int g_paints = 0;
void count_paint() { ++g_paints; }

class CursorChoiceTest : public dbs_test::HeadlessScreen {
 protected:
  void use(dsg::DesignerKind kind) {
    kind_ = kind;
    kind_.ops.paint_layout = count_paint;
    dsg::designer_state_reset(&kind_);
    g_paints = 0;
  }
  // Starts at `from` and takes the position after `keys` (which end with ENTER).
  dsg::Position choose(const std::string& keys, dsg::Position from) {
    start(keys);
    dsg::Position got;
    EXPECT_TRUE(dsg::choose_position(got, &from));
    return got;
  }
  dsg::DesignerKind kind_{};
};

TEST_F(CursorChoiceTest, ScreenWordStopsOfCtrlRightAndCtrlLeft) {
  struct Case {
    int col;
    const char* key;
    int want;
  };
  const Case cases[] = {
      {1, "{CRIGHT}", 25},  {24, "{CRIGHT}", 25}, {25, "{CRIGHT}", 41}, {40, "{CRIGHT}", 41},
      {41, "{CRIGHT}", 65}, {64, "{CRIGHT}", 65}, {65, "{CRIGHT}", 65}, {80, "{CRIGHT}", 80},
      {1, "{CLEFT}", 1},    {2, "{CLEFT}", 2},    {3, "{CLEFT}", 2},    {25, "{CLEFT}", 2},
      {26, "{CLEFT}", 25},  {41, "{CLEFT}", 25},  {42, "{CLEFT}", 41},  {65, "{CLEFT}", 41},
      {66, "{CLEFT}", 65},  {80, "{CLEFT}", 65},
  };
  for (const Case& c : cases) {
    use(dsg::screen_designer_kind());
    dsg::Position got = choose(std::string(c.key) + "{ENTER}", {10, c.col});
    EXPECT_EQ(got.col, c.want) << c.key << " from column " << c.col;
    EXPECT_EQ(got.row, 10);
  }
}

TEST_F(CursorChoiceTest, ScreenStaysOnRowsThreeToTwentyTwoAndShowsThePosition) {
  use(dsg::screen_designer_kind());
  dsg::Position got = choose("{UP}{UP}{LEFT}{LEFT}{ENTER}", {3, 1});
  EXPECT_EQ(got.row, 3);
  EXPECT_EQ(got.col, 1);
  got = choose("{DOWN}{RIGHT}{ENTER}", {22, 80});
  EXPECT_EQ(got.row, 22);
  EXPECT_EQ(got.col, 80);
  EXPECT_EQ(cells(23, 63, 16), "Row: 22  col: 80");
  // The key is read at the position itself.
  start("{SNAP}");
  dsg::Position none;
  dsg::Position from{7, 33};
  EXPECT_ANY_THROW(dsg::choose_position(none, &from));
  EXPECT_EQ(cursor_row(), 7);
  EXPECT_EQ(cursor_col(), 33);
}

TEST_F(CursorChoiceTest, F1CancelsAndTheLastPositionIsKept) {
  use(dsg::screen_designer_kind());
  choose("{DOWN}{ENTER}", {5, 10});
  start("{UP}{F1}");
  dsg::Position got{0, 0};
  EXPECT_FALSE(dsg::choose_position(got));
  EXPECT_EQ(got.row, 0);
  // Without a start the choice begins where the last one ended (row 6), not where F1 left.
  start("{RIGHT}{ENTER}");
  ASSERT_TRUE(dsg::choose_position(got));
  EXPECT_EQ(got.row, 6);
  EXPECT_EQ(got.col, 11);
}

TEST_F(CursorChoiceTest, ReportColumnsJumpByTensWithinTheFormWidth) {
  struct Case {
    int col;
    const char* key;
    int want;
  };
  const Case cases[] = {
      {1, "{CRIGHT}", 11},   {9, "{CRIGHT}", 11},  {10, "{CRIGHT}", 21}, {121, "{CRIGHT}", 131},
      {122, "{CRIGHT}", 122}, {15, "{CLEFT}", 1},   {21, "{CLEFT}", 11},  {10, "{CLEFT}", 10},
      {132, "{RIGHT}", 132},
  };
  for (const Case& c : cases) {
    use(dsg::report_designer_kind());
    dsg::designer_state().form_width = 132;
    dsg::Position got = choose(std::string(c.key) + "{ENTER}", {1, c.col});
    EXPECT_EQ(got.col, c.want) << c.key << " from column " << c.col;
  }
}

TEST_F(CursorChoiceTest, ReportWindowScrollsByTens) {
  use(dsg::report_designer_kind());
  dsg::DesignerState& st = dsg::designer_state();
  st.form_width = 132;
  // A start outside the window scrolls it by tens until the position shows.
  dsg::Position got = choose("{ENTER}", {55, 85});
  EXPECT_EQ(st.top_line, 41);
  EXPECT_EQ(st.left_col, 11);
  EXPECT_EQ(g_paints, 1);
  EXPECT_EQ(cursor_row(), 3 + 55 - 41);
  EXPECT_EQ(cursor_col(), 1 + 85 - 11);
  EXPECT_EQ(cells(23, 63, 17), "Row: 55  col:  85");

  // Stepping past the window's last line moves it down by ten; past its first, back.
  got = choose("{DOWN}{ENTER}", {20, 1});
  EXPECT_EQ(got.row, 21);
  EXPECT_EQ(st.top_line, 11);
  got = choose("{UP}{ENTER}", {11, 1});
  EXPECT_EQ(got.row, 10);
  EXPECT_EQ(st.top_line, 1);
  got = choose("{DOWN}{ENTER}", {99, 1});
  EXPECT_EQ(got.row, 99);
}

}  // namespace
