/*
 * Runs a program from its arguments to its exit code. Argument checks, console and call block come
 * first, and a failure there returns directly. After that a loop with a try block drives
 * everything: an operation that fails throws a signal carrying a status, and the next pass reports
 * it and resumes at the step the status selects. Files and dictionary are opened inside that loop
 * on the first pass, so their failures take the same route. The lookup variant shares this path
 * and differs in its hooks, its permitted commands and the key it copies back to its caller.
 */
#include "runtime/startup.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "storage/btree.h"
#include "sysfiles/call_block.h"
#include "sysfiles/dictionary.h"
#include "program/exception_report.h"
#include "storage/fatal.h"
#include "terminal/field_input.h"
#include "storage/ixfile.h"
#include "sysfiles/messages.h"
#include "program/print_route.h"
#include "program/program_exit.h"
#include "terminal/screen.h"
#include "program/status_screens.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/process.h"
#include "platform/shutdown.h"
#include "runtime/change_history.h"
#include "runtime/command_cycle.h"
#include "runtime/data_entry.h"
#include "runtime/load_screen.h"
#include "runtime/lookup.h"
#include "runtime/paint_screen.h"
#include "runtime/process_routines.h"
#include "program/program_reset.h"
#include "runtime/runtime_state.h"
#include "runtime/seek.h"
#include "sysfiles/named_file.h"

namespace dbrun {

// The variant is stored after the resets, so that none of them can overwrite it. The steps that
// follow depend on it.
void reset_runtime(Variant variant) {
  dbs::reset_program_state();
  runtime_state_reset();
  entry_state_reset();
  change_history_reset();
  seek_state_reset();
  runtime_state().variant = variant;
  dbs::set_dictionary_lookup_variant(variant == Variant::Lookup);
  // The lookup handler and the lookup-copy refresh, for the dictionary load to install.
  install_lookup_routines();
  dbs::screen().lookup_cursor_shapes = variant == Variant::Lookup;
}

namespace {

// The full path of the block's data file as the file manager registered it.
std::string data_file_path(const dbs::IxFile& file) {
  // The slot is found by the address of its owner, so the caller must pass the dictionary's own
  // file object and not a copy. A file with no slot gives an empty path.
  for (dbs::FileSlot* s = dbs::ixfile_state().head; s != nullptr; s = s->next) {
    if (s->owner == &file) return s->path + "." + s->data_ext;
  }
  return {};
}

// The orderly end of a hang-up, SIGTERM or exhausted key script: nothing may be lost.
void shutdown_hook() {
  // The key has to be in the caller's area before interrupted_end hands the call block back.
  return_key();
  dbs::interrupted_end();
}

// Must run after runtime_startup, because the dictionary load installs the lookup handler that is
// removed here. runtime_main repeats it on every pass, so the hooks are right again after a
// restart.
void install_block_hooks() {
  if (is_lookup()) {
    dbs::runtime_hooks().lookup_handler = nullptr;
  } else if (dbs::cb_block_id() == kDictionaryBlockId) {
    dbs::runtime_hooks().record_read = dbs::dictionary_positions_hook;
  }
}

// Screen settings the lookup runtime imposes on every screen it loads.
void after_screen_load() {
  RuntimeState& rt = runtime_state();
  if (is_lookup()) {
    // Overwrites the whole command table, so whatever the screen itself allowed has no effect in
    // the lookup variant.
    std::memcpy(rt.settings.allowed, kLookupAllowedCommands, kCommandCount);
    rt.settings.restricted = 'Y';
    dbs::status_screen_state().keep_data = 'Y';
  } else if (!process_routines_installed()) {
    // Without installed process routines the command would have nothing to run, so it is withdrawn
    // whatever the screen says.
    rt.settings.allowed[kProcessCommand] = 'N';
  }
}

// The main loop of one pass from the restart point.
void main_loop(int& run_status) {
  // A restart status affects the first round alone. With 1001 load_screen is skipped and the
  // screen is painted; with 1002 both are skipped.
  while (dbs::exit_state().quit == 0) {
    if (run_status < dbs::kFatalRedraw) load_screen();
    after_screen_load();
    // Loading a screen can itself ask for the end of the run; nothing is painted or prompted for
    // then.
    if (dbs::exit_state().quit != 0) break;
    if (run_status < dbs::kFatalBackToCommand) paint_screen();
    const char* key = dbs::dictionary().key_text != nullptr ? dbs::dictionary().key_text : "";
    // A nonzero result ends the command loop. The outer loop then either stops, if quit was set,
    // or loads a screen.
    while (command_cycle(key) == 0) {
    }
    // From the second round on, a screen is loaded and painted in full.
    run_status = 0;
  }
}

}  // namespace

void return_key() {
  RuntimeState& rt = runtime_state();
  if (!is_lookup() || rt.key_return_fd < 0) return;
  dbs::Dictionary& d = dbs::dictionary();
  if (d.key_text == nullptr) return;
  // The key text is rebuilt from its parts before it is measured and copied. An installed builder
  // takes precedence over the dictionary's own composite key.
  if (dbs::runtime_hooks().composite_key_builder != nullptr) {
    dbs::runtime_hooks().composite_key_builder();
  } else if (d.composite) {
    dbs::build_composite_key();
  }
  size_t n = std::strlen(d.key_text);
  if (n > static_cast<size_t>(kKeyReturnSize)) n = kKeyReturnSize;
  // A key shorter than the area leaves the remaining bytes as they were: a 6-character key writes
  // 6 bytes.
  plat::far_write(rt.key_return_fd, rt.key_return_offset, d.key_text, n);
}

void runtime_startup() {
  RuntimeState& rt = runtime_state();
  const bool lookup = is_lookup();
  dbs::screen_control(-1, 1, 0, 0);
  int attr = dbs::cb_attribute_value();
  // An attribute of 0 in the call block means none was given, and the current colours stay.
  if (attr != 0) dbs::set_attr_byte(attr);
  dbs::cache_init();
  rt.user_restriction = dbs::cb_restriction_value();
  std::memset(rt.blank_line, ' ', kBlankLineSize);
  rt.blank_line[kBlankLineSize] = '\0';
  dbs::screen_control(24, 1, 0, dbs::kOpClearLine);
  dbs::show_text(24, 33, "Opening Files...");

  dbs::NamedFileState& fs = dbs::named_file_state();
  dbs::open_named_file(dbs::kLocationFileCode, fs.location_file, dbs::kLocationRecordLength,
                       dbs::kLocationKeyLength, "TXT", "ISI");
  // The exit state keeps a pointer, so the location file object must stay in place until the
  // program ends.
  dbs::exit_state().location_file = &fs.location_file;
  if (!lookup) {
    dbs::open_named_file(dbs::kCounterFileCode, fs.counter_file, dbs::kCounterRecordLength,
                         dbs::kCounterKeyLength, "TXT", "ISI");
  }
  rt.history_open = false;

  // Everything opened below takes its code, record length and key length from the dictionary, so
  // the load has to come first.
  dbs::load_dictionary();
  dbs::Dictionary& d = dbs::dictionary();
  for (dbs::LookupFile& lf : d.lookups) {
    dbs::open_named_file(lf.code, lf.file, lf.needed_reclen, lf.keylen, "TXT", "ISI");
  }

  dbs::StatusScreenState& ss = dbs::status_screen_state();
  // For dbrun, block CUST1 gives the text "CUST1*" and template type '1'. An id of four characters
  // or fewer gives a blank type.
  std::string block_id = dbs::cb_block_id();
  ss.block_id_text = lookup ? std::string(kLookupBlockIdText) : block_id + "*";
  // The template type is the character after the 4-character data file code.
  ss.template_type = block_id.size() > 4 ? block_id[4] : ' ';

  std::string code(d.block_code);
  dbs::exit_state().main_file_key = dbs::cb_prefix() + code;
  dbs::open_named_file(d.block_code, d.data_file, d.record_length, d.key_length, "TXT", "ISI");
  if (!lookup) {
    char path[dbs::kCbDataPathLength + 1];
    // The path can be looked up only once the data file is open. At most its first 14 characters
    // go into the call block.
    std::snprintf(path, sizeof path, "%.14s", data_file_path(d.data_file).c_str());
    dbs::set_cb_data_path(path);
  }
  // Set last: if a step above throws, the flag stays false, and a later pass that starts with
  // status 0 repeats the sequence.
  rt.started = true;
}

std::string runtime_usage(Variant variant, bool full) {
  const bool lookup = variant == Variant::Lookup;
  std::string text;
  if (lookup) {
    text =
        "usage: QVLKUP CALL-BLOCK *FD-OFFSET\n"
        "QVLKUP looks a record up in another block for dbrun, which starts it when a field's\n"
        "lookup edit finds no record (the user types L). It is not started by hand.\n";
  } else {
    text =
        "usage: dbrun CALL-BLOCK\n"
        "dbrun is started by a calling program that hands it a call block. In an\n"
        "installation use dbtool, which fills the call block and starts dbrun:\n"
        "  dbtool run dbrun --root DIR --block CUST1\n"
        "(dbtool run --help lists the call block's options).\n";
  }
  if (!full) return text;
  text += "\narguments:\n";
  text +=
      "  CALL-BLOCK   \"*FD-OFFSET\" (hexadecimal): the 280-byte call block in the caller's\n"
      "               shared memory, as dbtool run passes it; or the path of an existing\n"
      "               call-block file, which is read, deleted and written again at the end\n";
  if (lookup) {
    text += "  *FD-OFFSET   the caller's 50-byte area that receives the key chosen\n";
  }
  text +=
      "\nThe program runs in the installation directory (its SYS\\ and DATA\\) and needs a\n"
      "terminal of at least 80 x 25 (tmux, `resize -s 25 80` or xterm -geometry 80x25 give\n"
      "one). F10 ends the run; Esc then 1..9, 0 stands for F1..F10.\n"
      "\nsettings (environment):\n"
      "  DBSUITE_CONSOLE       terminal (default) or headless\n"
      "  DBSUITE_KEYS          headless: the key script\n"
      "  DBSUITE_SCREEN_OUT    headless: the file that receives the screen dumps\n"
      "  DBSUITE_CLOCK         YYYY-MM-DDTHH:MM:SS: a virtual clock from that moment\n"
      "  DBSUITE_DRIVE_X       the directory that stands for DOS drive X:\n"
      "  DBSUITE_PRN, DBSUITE_AUX  the printer and the serial device: a file, |command or\n"
      "                        pdf:PATH (a PDF of everything the run prints there)\n";
  if (!lookup) {
    text +=
        "  DBSUITE_LOOKUP_KEYS, DBSUITE_LOOKUP_SCREEN_OUT\n"
        "                        headless: the key script and the dump of the QVLKUP it starts\n";
  }
  text += "\nexit codes: 0 call block handed back; 1 no call block could be handed back or the\n"
          "console could not start; 2 usage; 3 input ended (hang-up, SIGTERM, key script)";
  text += lookup ? "; 4 no key return area\n" : "\n";
  return text;
}

int check_runtime_arguments(int argc, char** argv, Variant variant) {
  const char* program = variant == Variant::Lookup ? "QVLKUP" : "dbrun";
  if (argc >= 2 && argv[1] != nullptr &&
      (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(runtime_usage(variant, true).c_str(), stdout);
    return 0;
  }
  if (argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", program, DBSUITE_VERSION);
    return 0;
  }
  if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0') {
    std::fprintf(stderr, "%s: no call block given\n%s", program,
                 runtime_usage(variant, false).c_str());
    return kUsageExit;
  }
  const char* arg = argv[1];
  // An address is recognised here by its asterisk alone; its digits are not checked at this point.
  if (arg[0] != '*') {
    std::error_code ec;
    // The error_code form does not throw: a path that cannot be examined counts as no file and is
    // refused.
    if (!std::filesystem::is_regular_file(plat::host_path(arg), ec)) {
      std::fprintf(stderr, "%s: \"%s\" is not a call-block file\n%s", program, arg,
                   runtime_usage(variant, false).c_str());
      return kUsageExit;
    }
  }
  return -1;
}

int runtime_main(int argc, char** argv, Variant variant) {
  reset_runtime(variant);
  RuntimeState& rt = runtime_state();
  const char* program = variant == Variant::Lookup ? "QVLKUP" : "dbrun";
  const int refused = check_runtime_arguments(argc, argv, variant);
  // Zero is a result too: help and version end the program here, before the console is touched.
  if (refused >= 0) return refused;
  if (variant == Variant::Lookup) {
    int fd = -1;
    int64_t offset = 0;
    // The count is tested first, so argv[2] is not read when the argument is absent.
    if (argc < 3 || argv[2][0] != '*' || !dbs::parse_far_address(argv[2], fd, offset)) {
      std::fprintf(stderr, "%s: needs a call block and a key return area \"*%%x-%%x\"\n",
                   program);
      return kLookupArgumentExit;
    }
    rt.key_return_fd = fd;
    rt.key_return_offset = offset;
  }

  plat::ConsoleOptions options;
  options.program = program;
  std::string error;
  if (!plat::console_start(options, error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return kStartFailureExit;
  }
  if (!dbs::load_call_block(argc, argv)) {
    // The shutdown hook is not registered yet, so the console is stopped directly.
    plat::console_stop();
    return kStartFailureExit;
  }
  // Registered only now, because the hook hands back a call block, which must have been loaded.
  plat::add_shutdown_hook(shutdown_hook);

  int run_status = 0;
  for (;;) {
    try {
      // The report runs inside the try block, so a signal thrown while reporting is caught below
      // and becomes the next status. The key is copied first, since report_fatal may end the run.
      if (run_status != 0) {
        return_key();
        run_status = dbs::report_fatal(run_status);
      }
      if (run_status == 0 && !rt.started) runtime_startup();
      install_block_hooks();
      main_loop(run_status);
      // main_loop returns normally only when quit is set, or at once if report_fatal set it.
      break;
    } catch (const dbs::RestartSignal& s) {
      run_status = s.status;
      // The function keys the abandoned operation had bound (a status screen or data entry
      // left through the restart point) belong to it: the next prompt binds its own.
      dbs::fkey_reset();
    }
  }

  // The key text belongs to the dictionary, so it must be copied before the tables are freed.
  return_key();
  try {
    dbs::free_dictionary();
  } catch (const dbs::RestartSignal&) {
    // A lookup file whose index cannot be written back: program_exit closes what is left.
  }
  return dbs::program_exit();
}

}  // namespace dbrun
