// console_text: cmdrun's standard output.
//
// Everything cmdrun prints (the "/." lines, DISPLAY text, KEYIN prompts and echo, the error
// and end messages) goes through screen_write, which hands it to the console's DOS standard
// output. Text may carry either line end (the command file's own, LF or CR LF): on the
// terminal and headless consoles every line end becomes CR LF, because teletype output only
// moves down on LF; on the plain console (pipelines) every line end becomes LF.
#pragma once

#include <string>
#include <string_view>

namespace cmdrun {

// Writes `text` to standard output with its line ends converted for the console.
void screen_write(std::string_view text);

// `text` with its line ends converted: to CR LF when `crlf`, else to LF.
std::string convert_line_ends(std::string_view text, bool crlf);

}  // namespace cmdrun
