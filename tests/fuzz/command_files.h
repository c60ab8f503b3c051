// Command files of the kinds users write, the seeds of the command-file harnesses: every
// statement, substitution, nested blocks, labels and both line ends.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

inline std::vector<std::string> sample_command_files() {
  return {
      "//ASSIGN X = \"you\"\n/& comment\n/. Hello #X#\n/: note #X#\n/* press a key\n/:\n",
      "//IF X = \"1\"\n//IF X = \"\"\na\n//ELSE\nb\n//XIF\n//ELSE\nc\n//XIF\n",
      "//LABEL TOP\nline#N#\n//IF N = \"1\"\n//STOP\n//XIF\n//ASSIGN N = \"1\"\n//GOTO TOP\n",
      "//GOTO END\r\nb\n//LABEL END\nc\n//GOTO TOP\n//LABEL TOP\r\nd\r\n",
      "//KEYIN \"#HH#:#MIN# Name? \",NAME\n#NAME#\n//DISPLAY  5 10 Hello #NAME#\n//CLS\n",
      "//ASSIGN A = \"1\"\n//ASSIGN C = \"3\"\n"
      "//IF ((A = \"1\") | (B = \"2\")) & (C = \"3\")\nyes\n//XIF\n//EXEC \"PROG a b\" RC\n"
      "Result #RC# ##5\n//ABORT\n",
      "//ASSIGN V = \"#X# say \"hi\" 0123456789ABCDEFGHIJ\"\n#V#\n#NOPE#-#0#-\n\x1a" "after\n",
  };
}

}  // namespace fuzz
