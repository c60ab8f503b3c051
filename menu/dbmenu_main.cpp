// dbmenu: sign-on and the installation's menus.
#include "menu/menu_program.h"

int main(int argc, char** argv) { return dbmenu::menu_main(argc, argv); }
