// EXEC target for the cmdrun tests: writes its arguments, one per line, to the file named by
// ECHO_ARGS_OUT and exits with the number of arguments it received.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* path = std::getenv("ECHO_ARGS_OUT");
  if (path) {
    if (std::FILE* f = std::fopen(path, "wb")) {
      for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fclose(f);
    }
  }
  return argc - 1;
}
