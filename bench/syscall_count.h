// The system calls the process has made through the file layer's libc entry points so far,
// in all threads (see syscall_count.cpp for what is and is not counted). Differences of two
// readings give the calls of the work between them.
#pragma once

long long syscall_count();
