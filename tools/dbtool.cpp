/*
 * Chooses a subcommand from a fixed table and runs it once its arguments have been checked.
 * dbtool_main answers help and version requests itself and passes the other words to run_command,
 * which lets parse_args sort them by the command's Shape, checks prefix, code, options and
 * installation, and calls the handler. The handler's result becomes the exit code unless the file
 * layer fails. That layer keeps shared state in ixfile_state(), which dbtool_main clears before
 * the handler runs and reads after it. Files are closed at the end, after a normal return and
 * after a RestartSignal alike.
 */
#include "tools/dbtool.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "storage/fatal.h"
#include "storage/ixfile.h"
#include "tools/installation.h"

namespace dbtool {

// A row holds the name as typed, the usage text, the summary for the command list, the long help,
// the Shape that run_command enforces and the handler. Loops over the table stop at a null name,
// so that row has to stay last. A row with code_at needs a min_positional above it, because
// run_command reads that position without a further check: rebuild has code_at 0 and a minimum of
// 1. dir_at may lie beyond the minimum, since a directory left out becomes the current one.
const Command kCommands[] = {
    {"init", "DIR [--prefix P] [--ports N] [--admin NAME] [--admin-password-file FILE]",
     "lay out an empty installation in DIR",
     "Creates DIR/SYS with every system file pair, the message catalogue, the counters,\n"
     "the port table (--ports, default 16), the dictionary's own description with its\n"
     "screen DICT and the users file with its first user (--admin, default ADMIN: every\n"
     "menu, restriction code 999), and an empty DIR/DATA. The first user's password is\n"
     "read from the first line of FILE or asked at the terminal; without either the\n"
     "installation has no user yet (add one with dbtool user add). Refuses a DIR that\n"
     "already holds an installation.\n",
     {.options = {"prefix", "ports", "admin", "admin-password-file"},
      .min_positional = 1,
      .max_positional = 1,
      .dir_at = 0},
     cmd_init},
    {"demo", "DIR [--password-file FILE]", "lay out an installation with a demo application",
     "As init, plus customer, part and order-line blocks with screens and generated data,\n"
     "the menu MAIN (DIR/SYS/MAIN.MNU) and a command file. With --password-file the demo\n"
     "gets the users DEMO (restriction code 0) and CHIEF (5), both with the password on the\n"
     "file's first line; without it, users are added with dbtool user add.\n",
     {.options = {"password-file"}, .min_positional = 1, .max_positional = 1, .dir_at = 0},
     cmd_demo},
    {"run", "PROGRAM [--root DIR] [--user NAME] [--user-id ID] [--restrict N] [--port ID]"
            " [--prefix P] [--sysdir DIR] [--block ID] [--screen NAME] [--title TEXT]"
            " [--date MMDDYY] [--period YYPP] [--attr N]",
     "start a program with a call block and show what it handed back",
     "Fills a call block, starts PROGRAM from the build's bin directory with the installation\n"
     "--root DIR (default: the current directory; --dir is the same option) as its current\n"
     "directory, then prints the returned status text and activity counters.\n"
     "Exit codes: a nonzero exit code of the program is passed on (3: its input ended, as on a\n"
     "hang-up; 128 + N: ended by signal N); otherwise the returned status text decides:\n"
     "  0 NORMAL TERM    10 NO SCREEN OK   11 FILE MISSING   12 I/O ERROR\n"
     "  13 BAD LONGJMP   14 any other text (the run did not end normally)\n"
     "and 1 or 2 when dbtool could not start the program or its options are wrong.\n",
     {.options = {"root", "dir", "user", "user-id", "restrict", "port", "prefix", "sysdir",
                  "block", "screen", "title", "date", "period", "attr"},
      .min_positional = 1,
      .max_positional = 1},
     cmd_run},
    {"create", "CODE [DIR] [--dir NAME] [--prefix P]",
     "make the empty file pair of a block in the dictionary",
     "Record and key length come from the block's dictionary records. Adds an A03B record\n"
     "(directory DATA unless --dir says otherwise) when the block has none.\n",
     {.options = {"dir", "prefix"},
      .min_positional = 1,
      .max_positional = 2,
      .code_at = 0,
      .dir_at = 1,
      .installation = true,
      .check_options = create_options_problem},
     cmd_create},
    {"check", "[DIR] [--prefix P]", "verify every file pair of an installation",
     "Prints one line per file: ok, or the problems found. Exit 1 on any damage.\n",
     {.options = {"prefix"}, .max_positional = 1, .dir_at = 0, .installation = true},
     cmd_check},
    {"rebuild", "CODE [DIR] [--prefix P]", "rebuild a file's index from its data file",
     "Writes a new index beside the old one and then replaces it. Duplicate keys are\n"
     "reported and nothing is replaced.\n",
     {.options = {"prefix"},
      .min_positional = 1,
      .max_positional = 2,
      .code_at = 0,
      .dir_at = 1,
      .installation = true},
     cmd_rebuild},
    {"repair", "CODE [DIR] [--prefix P]",
     "put a data file's records back in step with their lines and rebuild its index",
     "Reads the data file line by line: a line of the record length (ended by CR LF or LF)\n"
     "is a record, written back whole; every other line, and a record whose key an earlier\n"
     "one has, is listed with its line number and byte offset and kept aside in the file\n"
     "CODE.BAD beside the data file. Then the index is rebuilt. Exit 1 when a line was not\n"
     "kept. For a file that an editor shifted (a line made longer or shorter) or that was\n"
     "saved with LF line ends.\n",
     {.options = {"prefix"},
      .min_positional = 1,
      .max_positional = 2,
      .code_at = 0,
      .dir_at = 1,
      .installation = true},
     cmd_repair},
    {"load", "CODE FILE.csv [DIR] [--prefix P] [--no-edits] [--raw-bytes]",
     "add the rows of a CSV file to a block",
     "The header row names dictionary fields (and optionally RESTRICTION). Every value runs\n"
     "through its field's edit as if typed on a screen (table and lookup checks, ranges,\n"
     "decimals, dates) and is stored in the form data entry stores; fields without a column\n"
     "stay blank. The CSV is UTF-8 and is stored in the PC character set of the files.\n"
     "A bad row is reported with its line, column, field and the reason, and nothing is\n"
     "written. A row that cannot be written (a failing or full disk) takes back the rows\n"
     "written before it: the block is left as it was and the load can be run again.\n"
     "  --no-edits   store the values as they stand, without the field edits and with any\n"
     "               control characters they hold (restoring a dump)\n"
     "  --raw-bytes  take the bytes as they are, without the character set conversion\n",
     {.options = {"prefix"},
      .flags = {"no-edits", "raw-bytes"},
      .min_positional = 2,
      .max_positional = 3,
      .code_at = 0,
      .dir_at = 2,
      .installation = true},
     cmd_load},
    {"dump", "CODE [DIR] [--prefix P] [--raw-bytes]",
     "write a block as CSV in key order to standard output",
     "The CSV is UTF-8, converted from the PC character set of the files, so dump then load\n"
     "gives the same file. On a terminal control characters in a value are shown as \\xHH;\n"
     "into a file or a pipe the CSV is exact (such values are quoted).\n"
     "  --raw-bytes  write the bytes as they are, without the character set conversion\n",
     {.options = {"prefix"},
      .flags = {"raw-bytes"},
      .min_positional = 1,
      .max_positional = 2,
      .code_at = 0,
      .dir_at = 1,
      .installation = true},
     cmd_dump},
    {"user", "add|passwd|remove NAME [DIR] | list [DIR]  [--id ID] [--restrict N] [--port P]"
             " [--menus \"M1 M2\"] [--password-file FILE] [--prefix P]",
     "manage the users who may sign on to the menu",
     "add: a new user (identifier: --id, default the first 4 characters of the name;\n"
     "restriction code --restrict, default 0; a fixed port --port, default a free one;\n"
     "the menus the user may use --menus, the first is the one signed on to, * is every\n"
     "menu, default MAIN). passwd: a new password. The password is read from the first\n"
     "line of --password-file FILE or asked twice at the terminal, and kept only as a\n"
     "salted hash. remove: the user goes. list: every user.\n",
     {.options = {"prefix", "id", "restrict", "port", "menus", "password-file"},
      .min_positional = 1,
      .max_positional = 3},
     cmd_user},
    {"pdf", "SPOOL [OUT.pdf]", "turn a spool file or printer output into a PDF",
     "One page per form feed, in Courier, as a printer lays the bytes out (CR LF, tabs,\n"
     "overstrikes; printer commands are skipped). Pages are A4, portrait up to 80 columns and\n"
     "landscape above; a wider report is scaled down to fit. OUT.pdf defaults to SPOOL with\n"
     "the extension .pdf (P01.Prt -> P01.pdf). Reports can also print straight to a PDF:\n"
     "DBSUITE_PRN=pdf:PATH (or DBSUITE_AUX) writes PATH with everything a run printed there.\n",
     {.min_positional = 1, .max_positional = 2},
     cmd_pdf},
    {"export-sql", "DIR OUT.db [CODE...] [--prefix P] | DIR [CODE...] --postgres CONNINFO",
     "write blocks into SQLite tables for SQL tools",
     "One table per block (every block when no CODE is given), named after the block and\n"
     "made anew: columns hold and restriction, then one per stored field named from the\n"
     "field name; numeric fields NUMERIC, dates YYYY-MM-DD (years 00-49 are 20YY), the rest\n"
     "text in UTF-8; the key fields are the primary key. Exit 1 when a block failed.\n"
     "  --postgres CONNINFO  the same tables in PostgreSQL (libpq connection string), each\n"
     "                       block in one COPY and one transaction\n",
     {.options = {"prefix", "postgres"}, .min_positional = 1, .max_positional = 64, .dir_at = 0,
      .installation = true},
     cmd_export_sql},
    {"export-app", "ROOT DIR [CODE...] [--prefix P]",
     "write blocks' dictionaries, screens and reports as text files into DIR",
     "Writes CODE.dict (one line per dictionary record), CODE.NAME.screen (a picture of the\n"
     "screen as it paints, then one line per item) and CODE.NAME.report (the sections and\n"
     "lines as they print, then one line per item and break) for each block CODE, or for\n"
     "every block when none is named. Files of the same names in DIR are replaced.\n",
     {.options = {"prefix"},
      .min_positional = 2,
      .max_positional = 100,
      .dir_at = 0,
      .installation = true},
     cmd_export_app},
    {"import-app", "ROOT DIR [--prefix P]",
     "load the dictionaries, screens and reports of DIR's text files into ROOT",
     "Reads every .dict, .screen and .report file in DIR (as export-app writes them; the\n"
     "pictures are not read back) and replaces the dictionary of each block and the\n"
     "formats of the same names. A file with a mistake is refused with its name, line and\n"
     "what is wrong, and then nothing is imported.\n",
     {.options = {"prefix"},
      .min_positional = 2,
      .max_positional = 2,
      .dir_at = 0,
      .installation = true},
     cmd_import_app},
    {nullptr, nullptr, nullptr, nullptr, {}, nullptr},
};

namespace {

// The match is exact, so Load does not find load. On nullptr dbtool_main ends with a usage error,
// while usage_error just leaves out its usage line.
const Command* find_command(const char* name) {
  for (const Command* c = kCommands; c->name; ++c) {
    if (std::strcmp(c->name, name) == 0) return c;
  }
  return nullptr;
}

// What a fatal number of the file layer means, for the operator who reads it.
const char* file_error_words(int status) {
  // A number without words of its own gives nullptr. dbtool_main prints the number in either case
  // and adds the words when there are some.
  switch (status) {
    case dbs::kFatalNotOpened: return "a file could not be opened";
    case dbs::kFatalIo: return "a read or write failed";
    case dbs::kFatalAppend: return "an added record could not be written";
    case dbs::kFatalNoCurrent: return "a rewrite without a current record";
    case dbs::kFatalDuplicate: return "a key is in the index already";
    case dbs::kFatalKeyLength: return "the index's key length is not the one expected";
    case dbs::kFatalDamagedNode: return "a damaged index node";
    case dbs::kFatalDamagedRecord: return "a damaged data record, or a record length that is not the file's";
    default: return nullptr;
  }
}

// The caller picks the stream: help that was asked for goes to io.out, the same text after a
// missing or unknown command to io.err.
void print_overview(std::ostream& os) {
  os << "usage: dbtool COMMAND [ARGS]    (dbtool COMMAND --help for details)\n\ncommands:\n";
  size_t width = 0;
  for (const Command* c = kCommands; c->name; ++c) width = std::max(width, std::strlen(c->name));
  for (const Command* c = kCommands; c->name; ++c) {
    std::string head = std::string("  ") + c->name;
    // Two blanks of indent and two of gap. The longest name, such as export-sql, has 10
    // characters, so a head is padded to 14 and init is followed by 8 blanks. width is the maximum
    // over the same table, so resize pads and never cuts a name.
    head.resize(width + 4, ' ');
    os << head << c->summary << "\n";
  }
  os << "\nDIR defaults to the current directory; --prefix names the file-name prefix the\n"
        "installation was laid out with. Exit codes: 0 success, 1 a finding or a refusal,\n"
        "2 bad usage.\n";
}

}  // namespace

// The fallback is for an option that was not given; --prefix= stores an empty string, and that is
// what comes back. A flag is stored with an empty value, so with an empty fallback it looks the
// same as one left out and has to be looked up in options instead.
std::string ParsedArgs::get(const std::string& name, const std::string& fallback) const {
  auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

// Sorts the words into positionals and options in one pass from left to right, then checks the
// number of positionals. out is emptied first and filled along the way, so after a false return it
// may be partly filled and must not be used. value_options names the options that need a value,
// flags those that refuse one. An option given twice keeps its last value.
bool parse_args(const std::vector<std::string>& args, const std::vector<std::string>& value_options,
                size_t min_positional, size_t max_positional, ParsedArgs& out, std::string& error,
                const std::vector<std::string>& flags) {
  out = ParsedArgs{};
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only a word that begins with two hyphens can be an option: -x and a lone - are positionals.
    // After a bare -- everything is positional, so "-- --odd.csv" gives the file name --odd.csv.
    if (options_done || a.size() < 2 || a[0] != '-' || a[1] != '-') {
      out.positional.push_back(a);
      continue;
    }
    if (a == "--") { options_done = true; continue; }
    std::string name = a.substr(2);
    std::string value;
    bool inline_value = false;
    // Split at the first '=', so --title=A=B is the option title with the value A=B. inline_value
    // is kept apart from value because --title= gives an empty value on purpose, and the next word
    // must not be taken in its place.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inline_value = true;
    }
    bool flag = false;
    for (const auto& f : flags) flag = flag || f == name;
    if (flag) {
      if (inline_value) { error = "option --" + name + " takes no value"; return false; }
      out.options[name] = "";
      continue;
    }
    bool known = false;
    for (const auto& v : value_options) known = known || v == name;
    if (!known) { error = "unknown option --" + name; return false; }
    if (!inline_value) {
      if (i + 1 >= args.size()) { error = "option --" + name + " needs a value"; return false; }
      // The next word is taken whatever it looks like, even when it starts with hyphens. The index
      // moves past it, or it would be read a second time as a positional.
      value = args[++i];
    }
    out.options[name] = value;
  }
  // Counted after the pass, because options may stand between positionals. Positions start at 0,
  // so positional[max_positional] is the first one too many: with a maximum of 2 and the words A B
  // C, the message names C.
  if (out.positional.size() < min_positional) { error = "missing argument"; return false; }
  if (out.positional.size() > max_positional) {
    error = "unexpected argument '" + out.positional[max_positional] + "'";
    return false;
  }
  return true;
}

// An empty prefix is valid; it is also what a command without the option gets, so run_command can
// make this check for every command. The explicit ranges give the same answer in any locale, and
// they keep dots and path separators out of the file names the prefix goes into.
bool valid_prefix(const std::string& prefix, std::string& error) {
  if (prefix.size() > 3) {
    error = "--prefix takes at most 3 characters";
    return false;
  }
  for (char c : prefix) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      error = "--prefix takes letters and digits only";
      return false;
    }
  }
  return true;
}

// Unlike a prefix, a code may not be empty. Lower case passes here, and run_command puts the typed
// text through block_code for the handlers. error is written only on a refusal.
bool valid_code(const std::string& code, std::string& error) {
  bool ok = !code.empty() && code.size() <= 4;
  for (char c : code) {
    ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  }
  if (!ok) error = "a block code is 1 to 4 letters or digits, not '" + code + "'";
  return ok;
}

// The words of the command line are judged first and the installation last, so a wrong option
// gives kExitUsage before the directory is looked at, and an unsuitable directory gives
// kExitFinding. A handler can rely on the number of positionals and on the prefix, and on code,
// root and a checked installation where its Shape asks for them.
int run_command(const Command& command, const std::vector<std::string>& args, ToolIo& io) {
  const Shape& shape = command.shape;
  Invocation in;
  std::string error;
  if (!parse_args(args, shape.options, shape.min_positional, shape.max_positional, in.args,
                  error, shape.flags)) {
    return usage_error(command.name, error, io);
  }
  const std::vector<std::string>& pos = in.args.positional;
  in.prefix = in.args.get("prefix");
  if (!valid_prefix(in.prefix, error)) return usage_error(command.name, error, io);
  if (shape.code_at >= 0) {
    const std::string& typed = pos[static_cast<size_t>(shape.code_at)];
    if (!valid_code(typed, error)) return usage_error(command.name, error, io);
    in.code = block_code(typed);
  }
  // A hook for rules that parse_args cannot express; in the table only create sets it. It returns
  // the message for the user, or an empty string when the options are in order.
  if (shape.check_options) {
    if (std::string problem = shape.check_options(in.args); !problem.empty()) {
      return usage_error(command.name, problem, io);
    }
  }
  // The directory may be left out where min_positional does not reach dir_at: "dump CUST" has one
  // positional and a dir_at of 1, so root becomes the current directory. Commands without a
  // dir_at, such as run and user, find their directory themselves.
  if (shape.dir_at >= 0) {
    const size_t at = static_cast<size_t>(shape.dir_at);
    in.root = pos.size() > at ? pos[at] : ".";
  }
  // init and demo leave this unset because the installation is still to be made. user leaves it
  // unset too and calls installation_problem once it knows its directory.
  if (shape.installation) {
    if (std::string problem = installation_problem(in.root, in.prefix); !problem.empty()) {
      io.err << "dbtool " << command.name << ": " << problem << "\n";
      return kExitFinding;
    }
  }
  return command.handler(in, io);
}

// Returns the exit code as well as printing, so that a caller can stop with a single return
// statement. Handlers pass just their name, and the usage text is looked up from it.
int usage_error(const char* name, const std::string& message, ToolIo& io) {
  const Command* c = find_command(name);
  io.err << "dbtool " << name << ": " << message << "\n";
  if (c) io.err << "usage: dbtool " << c->name << " " << c->usage << "\n";
  return kExitUsage;
}

// The command name has to come first; an option in front of it is taken for an unknown command,
// apart from the help and version words. A RestartSignal is turned into an exit code here, while
// exceptions of other types pass on to the caller.
int dbtool_main(int argc, const char* const* argv, ToolIo& io) {
  if (argc < 2) {
    print_overview(io.err);
    return kExitUsage;
  }
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 ||
      std::strcmp(first, "help") == 0) {
    print_overview(io.out);
    return kExitOk;
  }
  if (std::strcmp(first, "--version") == 0) {
    io.out << "dbtool " << DBSUITE_VERSION << "\n";
    return kExitOk;
  }
  const Command* c = find_command(first);
  if (!c) {
    io.err << "dbtool: unknown command '" << first << "'\n";
    print_overview(io.err);
    return kExitUsage;
  }
  // argc is at least 2 by now, so the range is valid, and empty when the command stands alone.
  // Leaving out the command name makes positional[0] the first word after it.
  std::vector<std::string> args(argv + 2, argv + argc);
  // Help is looked for before parse_args runs, so "load --help" works although load needs two
  // positionals. A bare -- ends this search just as it ends the options, which lets a file named
  // -h be given after it.
  for (const auto& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      io.out << "usage: dbtool " << c->name << " " << c->usage << "\n" << c->summary << "\n";
      if (c->help && *c->help) io.out << "\n" << c->help;
      return kExitOk;
    }
  }
  // A file-layer failure ends the subcommand through the restart signal; every file is
  // closed either way, so that index changes reach the disk.
  int code;
  // This state outlives a handler. It is cleared so that the path and the count reported below
  // belong to this run.
  dbs::ixfile_state().failed_path.clear();
  dbs::ixfile_state().torn_tails_cut = 0;
  try {
    code = run_command(*c, args, io);
  } catch (const dbs::RestartSignal& s) {
    const std::string& path = dbs::ixfile_state().failed_path;
    io.err << "dbtool " << c->name << ": file error " << s.status;
    // The path is the last file that could not be opened: it names the file only for the
    // failures of opening and reopening.
    if (!path.empty() && (s.status == dbs::kFatalNotOpened || s.status == dbs::kFatalIo)) io.err << " (" << path << ")";
    if (const char* words = file_error_words(s.status)) io.err << ": " << words;
    io.err << "; dbtool check shows which files are damaged\n";
    code = kExitFinding;
  }
  // Told after a success and after a failure alike, and without touching the exit code: a cut tail
  // is a notice, not a finding.
  if (dbs::ixfile_state().torn_tails_cut > 0) {
    io.err << "dbtool " << c->name << ": cut a partial record (left by a write that did not "
           << "finish) from the end of " << dbs::ixfile_state().torn_tail_path << "\n";
    dbs::ixfile_state().torn_tails_cut = 0;
  }
  // Closing can fail as well, both after a handler that returned normally and after one that was
  // broken off, so it has its own try block. A failure here replaces code, and a command whose
  // last changes did not reach the disk does not end with kExitOk.
  try {
    dbs::close_all(1);
  } catch (const dbs::RestartSignal& s) {
    io.err << "dbtool " << c->name << ": file error " << s.status << " while closing files\n";
    code = kExitFinding;
  }
  return code;
}

}  // namespace dbtool
