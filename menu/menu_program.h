// menu_program: dbmenu, the installation's calling program for office users.
//
//   dbmenu [--root DIR] [--prefix P]
//
// Runs in the installation DIR (default: the current directory) on the same terminal layer
// as the other programs. The user signs on with a name and a password (checked against the
// users file, sysfiles/users.h; three failures end the run), the menu takes a port for its
// life (menu/port_claim.h) and makes sure the port's subset control record exists, and then
// shows the user's start menu (menu/menu_file.h) with the entries the user may use: those
// whose restriction code is not above the user's and, for sub-menus, those the user's menu
// list allows. A letter starts its entry with a call block that carries the user's name,
// identifier and restriction code, the port, the prefix, the system directory "SYS\", the
// entry's block and screen, the entry's label as title and today's date. When the program
// hands back a status other than "NORMAL TERM ", row 24 shows it with the counters of
// records added, changed and deleted. F1 goes back to the menu before (and ends the run at
// the start menu), F10 ends the run.
//
// Headless runs: a program the menu starts gets DBSUITE_KEYS and DBSUITE_SCREEN_OUT from
// DBSUITE_MENU_KEYS and DBSUITE_MENU_SCREEN_OUT with ".N" appended, N counting the programs
// started from 1 (each unset for the child when its menu setting is unset), so that each
// child has its own key script and dump and never replays the menu's.
//
// Exit codes: 0 the user ended the run; 1 sign-on refused, no port, a menu that cannot be
// used, or a file error; 2 usage; 3 input ended (hang-up, SIGTERM, the key script).
#pragma once

namespace dbmenu {

inline constexpr int kMenuSignOnTries = 3;

inline constexpr const char* kMenuKeysEnv = "DBSUITE_MENU_KEYS";
inline constexpr const char* kMenuScreenOutEnv = "DBSUITE_MENU_SCREEN_OUT";

int menu_main(int argc, char** argv);

}  // namespace dbmenu
