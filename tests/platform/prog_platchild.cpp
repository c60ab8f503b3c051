// A child for the program-start tests. Modes:
//   exit N            ends with exit code N
//   signal N          kills itself with signal N
//   args FILE W...    writes each following argument on its own line into FILE, exit 0
//   isopen FD         exit 0 when descriptor FD is open in this process, 1 when not
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const char* mode = argv[1];
  if (std::strcmp(mode, "exit") == 0 && argc == 3) return std::atoi(argv[2]);
  if (std::strcmp(mode, "signal") == 0 && argc == 3) {
    ::signal(std::atoi(argv[2]), SIG_DFL);
    ::raise(std::atoi(argv[2]));
    return 101;
  }
  if (std::strcmp(mode, "args") == 0 && argc >= 3) {
    std::FILE* f = std::fopen(argv[2], "w");
    if (f == nullptr) return 102;
    for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
  }
  if (std::strcmp(mode, "isopen") == 0 && argc == 3) {
    return ::fcntl(std::atoi(argv[2]), F_GETFD) >= 0 ? 0 : 1;
  }
  return 103;
}
