// designer_shell: the start-up, command loop, Load and Save name step of both designers.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "designer/designer.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/shutdown.h"
#include "program/program_exit.h"
#include "program/program_reset.h"
#include "storage/btree.h"
#include "storage/fatal.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "sysfiles/messages.h"
#include "sysfiles/named_file.h"
#include "terminal/field_input.h"
#include "terminal/pick_choice.h"
#include "terminal/screen.h"
#include "platform/text.h"

namespace dsg {

namespace {

// Shared by the shell and, through designer_state(), the operations. Its kind pointer is null
// until designer_state_reset runs, and kind() dereferences it without a test.
DesignerState g_state;

constexpr int kF1 = 1, kF5 = 5, kF10 = 10;
// Where the load reads the name (the password follows after one blank).
constexpr int kNameCol = 55;

// Must stay in the order of kCommandLetters: command_loop uses a letter's index there to pick the
// label here.
const char* const kCommandLabels[kCommandCount] = {"Add",  "Change", "Delete", "Inquire",
                                                   "Move", " Load",  "Save"};

bool pressed(int entry) { return dbs::fkey_table()[entry].pressed; }

// Cuts as well as pads: at width 4, "AB" gains two blanks and "ABCDE" loses its last letter.
std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

using plat::rtrim;

const DesignerKind& kind() { return *g_state.kind; }

// ---- start-up ----

void startup() {
  DesignerState& st = g_state;
  dbs::screen_control(-1, 1, 0, 0);
  const int attr = dbs::cb_attribute_value();
  if (attr != 0) dbs::set_attr_byte(attr);
  dbs::cache_init();
  st.user_restriction = dbs::cb_restriction_value();
  std::memset(st.blank_line, ' ', sizeof st.blank_line - 1);
  st.blank_line[sizeof st.blank_line - 1] = '\0';

  dbs::NamedFileState& fs = dbs::named_file_state();
  dbs::open_named_file(dbs::kLocationFileCode, fs.location_file, dbs::kLocationRecordLength,
                       dbs::kLocationKeyLength, "TXT", "ISI");
  // The exit state holds a pointer to the file object, not a copy, so the object must stay in
  // place while that pointer is in use.
  dbs::exit_state().location_file = &fs.location_file;
  dbs::open_named_file(dbs::kCounterFileCode, fs.counter_file, dbs::kCounterRecordLength,
                       dbs::kCounterKeyLength, "TXT", "ISI");
  dbs::open_named_file(kind().format_code, st.format_file, kind().record_length,
                       kind().key_length, "TXT", "ISI");
  // Set after the last open, so a redraw restart that interrupts start-up runs all of it again,
  // while a later one goes straight to the command loop.
  st.started = true;
}

void open_dictionary() {
  DesignerState& st = g_state;
  // A redraw restart enters the command loop again with the dictionary possibly still open; this
  // test prevents a second open.
  if (dbs::is_registered(st.dict_file)) return;
  dbs::open_named_file(dbs::kDictionaryFileCode, st.dict_file, dbs::kDictRecordLength,
                       dbs::kDictKeyLength, "TXT", "ISI");
}

[[noreturn]] void leave_designer() {
  dbs::close_indexed(g_state.dict_file);
  dbs::fatal(dbs::kFatalQuit);
}

// ---- Load ----

void enable_editing() { std::memcpy(g_state.enables, "YYYYY", 5); }

// The layout after three failed attempts: empty, nothing offered but Load.
void fail_load() {
  DesignerState& st = g_state;
  kind().ops.clear_layout();
  // Copies the seven letters without a terminator; the one from the state's initialiser stays in
  // place.
  std::memcpy(st.enables, kInitialEnables, kCommandCount);
  st.changed = false;
  st.new_format = false;
  st.highest_stored = 0;
  st.last_sequence = 0;
  st.name = padded("", kNameWidth);
  st.password = padded("", kPasswordWidth);
  repaint_all();
}

// A successful load or a new format: cursor to the start, editing offered.
void loaded() {
  DesignerState& st = g_state;
  st.cursor_row = kind().start_row;
  st.cursor_col = kind().start_col;
  st.top_line = 1;
  st.left_col = 1;
  // A new format counts as changed at once, so leaving or loading another asks first. Callers must
  // therefore set new_format before calling loaded().
  st.changed = st.new_format;
  enable_editing();
}

// Prompts for block ID, name and password until a format is loaded or created, or the attempts run
// out and fail_load empties the layout. F1 at the block ID leaves the current layout alone; F1 at
// the name or password goes back to the block ID without costing an attempt.
void command_load() {
  DesignerState& st = g_state;
  if (st.changed && ask(24, 14, kind().load_question, 'N') != 'Y') return;

  int attempts = 0;
  // Stays true while the failed attempts are just missing formats the user declined to create; the
  // access message at the end is then left out.
  bool only_refusals = true;
  const std::string user = dbs::cb_user_name();
  while (attempts < kLoadAttempts) {
    dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
    dbs::show_text(23, 30, "Enter Block ID: ");
    dbs::show_text(24, 17, kind().name_prompt);
    // Bound on every round, because the binding is removed before the lookup and a failed attempt
    // comes back here.
    dbs::fkey_bind_abandon(kF1);
    char block[kBlockIdWidth + 1];
    std::snprintf(block, sizeof block, "%-4.4s", st.block_id.c_str());
    dbs::field_input(23, 47, block, dbs::kFieldShow | dbs::kFieldRestore | dbs::kFieldUpper);
    if (pressed(kF1)) {
      dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
      return;
    }
    st.block_id = padded(block, kBlockIdWidth);

    char name[kNameWidth + 1];
    std::snprintf(name, sizeof name, "%-6.6s",
                  kind().name_from_call_block ? dbs::cb_screen_name().c_str() : "");
    const bool browsable = kind().ops.browse_formats != nullptr;
    // F5 is bound for the name field alone and released before the password is typed.
    if (browsable) dbs::fkey_bind_abandon(kF5);
    dbs::field_input(24, kNameCol, name, dbs::kFieldShow | dbs::kFieldRestore | dbs::kFieldUpper);
    const bool browsing = browsable && pressed(kF5);
    if (browsable) dbs::fkey_unbind(kF5);
    if (pressed(kF1)) continue;
    char password[kPasswordWidth + 1];
    // An empty string printed at width 6 fills the buffer with six blanks.
    std::snprintf(password, sizeof password, "%*s", kPasswordWidth, "");
    if (browsing) {
      if (!kind().ops.browse_formats(name, password)) {
        // The end of the list is a failed attempt.
        only_refusals = false;
        ++attempts;
        continue;
      }
    } else {
      // One blank after the name, then the password, typed blind.
      dbs::field_input(24, kNameCol + kNameWidth + 1, password, dbs::kFieldNoEcho);
      if (pressed(kF1)) continue;
    }
    dbs::fkey_unbind(kF1);

    // The candidate becomes current only when it is loaded or created.
    const std::string old_name = st.name, old_password = st.password;
    st.name = padded(name, kNameWidth);
    st.password = padded(password, kPasswordWidth);
    FormatLookup found = kind().ops.find_format();
    if (found == FormatLookup::kMissing) {
      if (dbs::show_message("A025", "") == 'Y') {
        kind().ops.clear_layout();
        // Set before loaded(), which copies it to changed. The zeroed sequence numbers match a
        // format that has no stored records yet.
        st.new_format = true;
        st.highest_stored = 0;
        st.last_sequence = 0;
        repaint_all();
        kind().ops.start_new_format();
        loaded();
        return;
      }
      // Declining to create the format costs an attempt but leaves only_refusals true.
      ++attempts;
    } else if (found == FormatLookup::kWrongPassword) {
      dbs::show_message("A001", "");
      only_refusals = false;
      ++attempts;
    } else if (found == FormatLookup::kNotHeader) {
      dbs::show_message(kind().not_header_code, kind().not_header_with_user ? user : "");
      only_refusals = false;
      ++attempts;
    } else {
      dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
      dbs::show_text(24, 32, kind().loading_text);
      // The previous layout is dropped before the new items are read, so a failed read has nothing
      // to go back to.
      kind().ops.clear_layout();
      st.new_format = false;
      if (kind().ops.load_items()) {
        repaint_all();
        loaded();
        return;
      }
      only_refusals = false;
      // Ends the loop at once, whatever the count was, so that fail_load resets the state to match
      // the emptied table.
      attempts = kLoadAttempts;
    }
    // Name and password go back to the old format's; the block ID typed on this round stays and is
    // offered at the next prompt.
    st.name = old_name;
    st.password = old_password;
  }
  if (!only_refusals) {
    dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
    dbs::show_text(24, 11, ("Please contact System Control for access authority, " + user).c_str());
    dbs::screen_control(24, 1, 0, dbs::kOpPause | dbs::kOpClearLine);
  }
  fail_load();
}

// ---- Save ----

void command_save() {
  DesignerState& st = g_state;
  // A new format got its name when it was started, so it goes straight to save_format without the
  // name prompt.
  if (!st.new_format) {
    prompt_row23(9, "Enter name to save as (or tap ENTER to keep same name): ");
    char name[kNameWidth + 1];
    std::snprintf(name, sizeof name, "%-6.6s", st.name.c_str());
    dbs::fkey_bind_abandon(kF1);
    dbs::field_input(0, 0, name, dbs::kFieldShow | dbs::kFieldRestore | dbs::kFieldUpper);
    if (pressed(kF1)) return;
    const std::string typed = padded(name, kNameWidth);
    if (typed != st.name) {
      char key[32];
      // Builds the 13-character key of the format's first record: block ID in 4, name in 6,
      // sequence number in 3. Block CUST with name ORDERS gives "CUSTORDERS  1".
      std::snprintf(key, sizeof key, "%-4.4s%-6.6s  1", st.block_id.c_str(), typed.c_str());
      char flag[2] = " ";
      dbs::FieldDesc fields[] = {{flag, 1, 'I'}, {nullptr, 0, 0}};
      // A result of 0 means a record already exists under the new name. The save then stops before
      // the state changes, so the layout keeps its old name.
      if (dbs::read_flag_by_key(st.format_file, fields, key) == 0) {
        dbs::show_message("A027", "");
        return;
      }
      st.name = typed;
      // Nothing is stored under the new name yet, so save_format must see a new format with no
      // stored sequence numbers.
      st.highest_stored = 0;
      st.new_format = true;
    }
  }
  // An abandoned save leaves changed as it was, so the exit and load questions still come up.
  if (kind().ops.save_format()) st.changed = false;
}

// ---- the command loop ----

void command_loop() {
  // The loop has no exit of its own: control leaves through leave_designer or a restart signal
  // thrown by something it calls, and designer_main catches that.
  DesignerState& st = g_state;
  open_dictionary();
  repaint_all();
  for (;;) {
    st.command = ' ';
    dbs::screen_control(23, 1, 0, dbs::kOpClearLine);
    dbs::show_text(23, 32, "Enter Command:");
    // Recomputed before every prompt, since the last command may have filled or emptied the table.
    // An empty layout cannot be saved.
    st.enables[kSaveCommand] = kind().ops.table_empty() ? 'N' : 'Y';
    dbs::fkey_bind_abandon(kF1);
    dbs::fkey_bind_abandon(kF10);
    char reply[2] = "";
    dbs::pick_choice(23, 47, reply, kCommandLabels, kCommandLetters, st.enables);
    if (pressed(kF1) || pressed(kF10)) {
      // An unchanged layout leaves without a question. Otherwise any reply but Y, F1 included,
      // goes back to the menu.
      if (!st.changed || ask(24, 21, kind().exit_question, 'N') == 'Y') leave_designer();
      continue;
    }
    // F10 leaves from the menu alone, so its binding ends before a command runs.
    dbs::fkey_unbind(kF10);
    if (reply[0] == '\0') continue;
    st.command = reply[0];
    // The letter's index selects its label: L is at index 5, " Load". The reply must be one of
    // kCommandLetters, as strchr gives null for any other character.
    const int k = static_cast<int>(std::strchr(kCommandLetters, reply[0]) - kCommandLetters);
    // Wipes the previous label first, or a short one such as "Add" would leave the tail of
    // "Inquire" standing.
    dbs::show_text(1, 1, std::string(static_cast<size_t>(kind().title_blank_columns), ' ').c_str());
    dbs::show_text(1, 2, kCommandLabels[k]);
    const int label_length = static_cast<int>(std::strlen(kCommandLabels[k]));
    switch (reply[0]) {
      case 'A':
      case 'C':
      case 'D':
      case 'M':
        kind().ops.item_type(label_length);
        break;
      case 'I':
        kind().ops.inquire();
        break;
      case 'L':
        command_load();
        break;
      case 'S':
        command_save();
        break;
      default:
        break;
    }
    // Drops the key bindings the command left behind, so they do not act at the next menu prompt.
    dbs::fkey_reset();
  }
}

}  // namespace

DesignerKind screen_designer_kind() {
  // The braces zero every field, so the operations start as null pointers. The designer must fill
  // them in before the run: the shell tests browse_formats for null, but calls the others
  // directly.
  DesignerKind k{};
  k.program = "scrdef";
  k.format_code = "A19B";
  k.record_length = 75;
  k.key_length = 13;
  k.table_size = 75;
  k.title_blank_columns = 15;
  k.exit_question = "Current screen was changed - exit anyway? ";
  k.load_question = "Current screen was changed - read in new one anyway? ";
  k.name_prompt = "Enter Screen Format Name & Password:";
  k.loading_text = "Loading Screen...";
  k.not_header_code = "A024";
  k.not_header_with_user = false;
  k.name_from_call_block = true;
  k.windowed = false;
  k.start_row = 4;
  k.start_col = 41;
  return k;
}

DesignerKind report_designer_kind() {
  DesignerKind k{};
  k.program = "repdef";
  k.format_code = "A18B";
  k.record_length = 66;
  k.key_length = 13;
  k.table_size = 100;
  k.title_blank_columns = 20;
  k.exit_question = "Current report was changed - exit anyway? ";
  k.load_question = "Current report was changed - read in new one anyway? ";
  k.name_prompt = "Enter Report Format Name & Password:";
  k.loading_text = "Loading Report...";
  k.not_header_code = "E028";
  k.not_header_with_user = true;
  k.name_from_call_block = false;
  k.windowed = true;
  k.start_row = 1;
  k.start_col = 1;
  return k;
}

DesignerState& designer_state() { return g_state; }

// Stores the pointer, not a copy, so the kind must outlive the run. The cursor is set here because
// the state's own defaults, row 4 and column 41, fit the screen designer only.
void designer_state_reset(const DesignerKind* kind) {
  g_state = DesignerState{};
  g_state.kind = kind;
  g_state.cursor_row = kind->start_row;
  g_state.cursor_col = kind->start_col;
}

// Must follow both designer_state_reset, which would blank the block ID again, and
// load_call_block, which supplies it.
void designer_take_call_block() {
  // The first Load offers the call block's block as the block ID.
  g_state.block_id = padded(dbs::cb_block_id().substr(0, kBlockIdWidth), kBlockIdWidth);
}

void paint_title_row() {
  std::string title = rtrim(dbs::cb_title());
  dbs::screen_control(1, 1, 0, dbs::kOpClearLine);
  // Centres on column 40: a 20-character title starts at column 30. An 80-character one works out
  // to column 0 and is moved to 1.
  int col = 40 - static_cast<int>(title.size()) / 2;
  dbs::show_text(1, col < 1 ? 1 : col, title.c_str());
  plat::DosDateTime now = plat::clock_now();
  char time_text[16];
  std::snprintf(time_text, sizeof time_text, "%2d:%02d:%02d", now.hour, now.minute, now.second);
  dbs::show_text(1, 72, time_text);
  // Comes after the title, so a long title cannot run into the columns kept for the command label.
  dbs::show_text(1, 1, std::string(static_cast<size_t>(kind().title_blank_columns), ' ').c_str());
}

void repaint_all() {
  dbs::screen_control(1, 1, 0, dbs::kOpClearScreen);
  paint_title_row();
  dbs::screen_control(2, 1, dbs::kAttrReverse, dbs::kOpClearLine);
  // Ends the reverse video of the row 2 bar before the layout is painted.
  dbs::set_attr_flags(0);
  kind().ops.paint_layout();
  dbs::show_text(1, 1, std::string(static_cast<size_t>(kind().title_blank_columns), ' ').c_str());
}

void prompt_row23(int col, const char* text) {
  dbs::screen_control(23, 1, 0, dbs::kOpClearBelow);
  dbs::show_text(23, col, text);
}

void flash(int row, int col, const char* text) {
  dbs::screen_control(row, 1, 0, dbs::kOpClearLine);
  dbs::show_text(row, col, text);
  dbs::screen_control(row, 1, 0, dbs::kOpPause | dbs::kOpClearLine);
}

char ask(int row, int col, const char* question, char shown) {
  // Column 0 tells ask_at to pass position 0, 0 to field_input, which then reads where the
  // question text ended.
  return ask_at(row, col, question, 0, shown);
}

char ask_at(int row, int col, const char* question, int reply_col, char shown) {
  dbs::screen_control(row, 1, 0, dbs::kOpClearLine);
  dbs::show_text(row, col, question);
  char reply[2] = {shown, '\0'};
  dbs::fkey_bind_abandon(kF1);
  dbs::field_input(reply_col > 0 ? row : 0, reply_col, reply,
                   dbs::kFieldSingle | dbs::kFieldUpper | dbs::kFieldShow | dbs::kFieldRestore);
  const bool abandoned = pressed(kF1);
  dbs::screen_control(row, 1, 0, dbs::kOpClearLine);
  // F1 gives 0 whatever default was shown, so callers that compare with Y take it as a no.
  if (abandoned) return 0;
  return reply[0];
}

std::string designer_usage(const DesignerKind& kind, bool full) {
  const std::string p = kind.program;
  std::string text = "usage: " + p + " CALL-BLOCK\n" + p +
                     " is started by a calling program that hands it a call block. In an\n"
                     "installation use dbtool, which fills the call block and starts it:\n"
                     "  dbtool run " + p + " --root DIR --block CUST\n"
                     "(dbtool run --help lists the call block's options).\n";
  // Error messages carry the short text; --help adds the arguments, settings and exit codes.
  if (!full) return text;
  text += "\narguments:\n"
          "  CALL-BLOCK   \"*FD-OFFSET\" (hexadecimal): the 280-byte call block in the caller's\n"
          "               shared memory, as dbtool run passes it; or the path of an existing\n"
          "               call-block file, which is read, deleted and written again at the end\n"
          "\n" + p + " edits the formats of the call block's block, stored in " +
          kind.format_code + ". It runs in the installation\n"
          "directory and needs a terminal of at least 80 x 25 (tmux, `resize -s 25 80` or\n"
          "xterm -geometry 80x25 give one). Esc then 1..9, 0 stands for F1..F10.\n"
          "\nsettings (environment):\n"
          "  DBSUITE_CONSOLE       terminal (default) or headless\n"
          "  DBSUITE_KEYS          headless: the key script\n"
          "  DBSUITE_SCREEN_OUT    headless: the file that receives the screen dumps\n"
          "  DBSUITE_CLOCK         YYYY-MM-DDTHH:MM:SS: a virtual clock from that moment\n"
          "  DBSUITE_DRIVE_X       the directory that stands for DOS drive X:\n"
          "\nexit codes: 0 call block handed back; 1 no call block could be handed back or the\n"
          "console could not start; 2 usage; 3 input ended (hang-up, SIGTERM, key script)\n";
  return text;
}

int check_designer_arguments(int argc, char** argv, const DesignerKind& kind) {
  if (argc >= 2 && argv[1] != nullptr &&
      (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(designer_usage(kind, true).c_str(), stdout);
    return 0;
  }
  if (argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", kind.program, DBSUITE_VERSION);
    return 0;
  }
  if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0') {
    std::fprintf(stderr, "%s: no call block given\n%s", kind.program,
                 designer_usage(kind, false).c_str());
    return kUsageExit;
  }
  // For an argument that starts with "*", only this first character is checked here; reading the
  // address is left to load_call_block.
  if (argv[1][0] != '*') {
    std::error_code ec;
    // With the error code passed in, a path that cannot be examined returns false instead of
    // throwing, and is refused like a missing file.
    if (!std::filesystem::is_regular_file(plat::host_path(argv[1]), ec)) {
      std::fprintf(stderr, "%s: \"%s\" is not a call-block file\n%s", kind.program, argv[1],
                   designer_usage(kind, false).c_str());
      return kUsageExit;
    }
  }
  return -1;
}

int designer_main(int argc, char** argv, const DesignerKind& kind) {
  const int refused = check_designer_arguments(argc, argv, kind);
  // Help and version give 0, which also ends the run here; only -1 goes on. Nothing has been reset
  // or opened by then.
  if (refused >= 0) return refused;
  dbs::reset_program_state();
  designer_state_reset(&kind);

  plat::ConsoleOptions options;
  options.program = kind.program;
  std::string error;
  if (!plat::console_start(options, error)) {
    std::fprintf(stderr, "%s: %s\n", kind.program, error.c_str());
    return 1;
  }
  if (!dbs::load_call_block(argc, argv)) {
    // The console is already running at this point, so it has to be stopped before the early
    // return.
    plat::console_stop();
    return 1;
  }
  // Installed once a call block is loaded; the earlier failure returns do not go through it.
  plat::add_shutdown_hook([] { dbs::interrupted_end(); });
  designer_take_call_block();

  int run_status = 0;
  for (;;) {
    try {
      // Inside the try, so a restart signal raised while reporting is caught like any other. The
      // returned status replaces the old one, which lets a print failure carry on as a redraw.
      if (run_status != 0) run_status = dbs::report_fatal(run_status);
      if (dbs::exit_state().quit != 0) break;
      // A redraw goes round again with the layout intact, because neither the state nor the item
      // table is reset in this loop.
      if (run_status != 0 && run_status != dbs::kFatalRedraw) break;
      if (!g_state.started) startup();
      command_loop();
      break;
    } catch (const dbs::RestartSignal& s) {
      run_status = s.status;
      // The interrupted command never reached its own cleanup, so its key bindings are dropped
      // here before the next pass.
      dbs::fkey_reset();
    }
  }
  return dbs::program_exit();
}

}  // namespace dsg
