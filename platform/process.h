// process: starting another program, and the shared memory that call blocks travel in.
//
// run_program forks and executes `program`; the command tail is split at blanks into
// arguments as the DOS C runtime did. A name ending in ".EXE" or ".COM" (any case) that does
// not exist is tried without that ending, first beside the running executable, then as
// written; a bare name is a program of the current directory (the host's search path is
// never used). The console is suspended around the child and
// resumed after it: console_flush() and console_suspend() hand the terminal to the child,
// then the "before" child hook runs; once the child has ended the "after" hook runs and
// console_resume() takes the terminal back. The result word is the exit code + 256 x termination type (1 when the
// child died of a signal, the exit code then being the signal number); -1 when the program
// could not be started (an exec failure in the child is reported as -1, not as an exit code).
// The child gets the parent's environment, its standard descriptors and every descriptor
// opened without close-on-exec (the far-memory descriptors); SIGPIPE is back at its default.
//
// Far memory: a call block "in memory" is a region of a memfd inherited by the child. The
// address text "*%x-%x" names (descriptor, byte offset); far_read/far_write copy bytes
// there with pread/pwrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

int run_program(std::string_view program, std::string_view command_tail);

// Extra hooks run around every child of run_program, inside the console suspension:
// `before` just before the fork, `after` once the child has been waited for. Either may be
// null (the default: no hooks). For anything else that must let go of a resource the child
// should have, and for tests.
void set_child_hooks(void (*before)(), void (*after)());

// The host path run_program would execute for `program` (the ".EXE"/".COM" rule above), or
// for a bare name "./name". For tests and diagnostics.
std::string resolve_program(std::string_view program);

// Directory of the running executable (for the ".EXE" lookup and for finding siblings).
std::string executable_dir();

// Creates an anonymous shared-memory file of `size` zero bytes that children inherit.
// Returns its descriptor or -1. The descriptor is not close-on-exec, so that a child started
// by run_program can be given "*%x-%x" with it; close it with far_memory_close.
int far_memory_create(size_t size);
int far_memory_close(int fd);
// Copies between the program and (descriptor, offset). Return true on a full transfer.
bool far_read(int fd, int64_t offset, void* buf, size_t n);
bool far_write(int fd, int64_t offset, const void* buf, size_t n);

}  // namespace plat
