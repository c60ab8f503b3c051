/*
 * Every lock or unlock goes through one fcntl helper, whether it covers a whole file or a byte
 * range, and whether it waits or fails at once. The range calls check their length first, and the
 * probe asks the kernel about a conflict without taking a lock. Claiming a lock file builds on the
 * range lock: byte 0 of the opened file is locked, and closing the descriptor ends the claim.
 */
#include "platform/filelock.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {

int set_lock(int handle, int cmd, short type, int64_t offset, int64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required for open-file-description locks
  for (;;) {
    if (fcntl(handle, cmd, &fl) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

int lock_file_shared(int handle) { return set_lock(handle, F_OFD_SETLKW, F_RDLCK, 0, 0); }

int lock_file_exclusive(int handle) { return set_lock(handle, F_OFD_SETLKW, F_WRLCK, 0, 0); }

int try_lock_file_exclusive(int handle) {
  int r = set_lock(handle, F_OFD_SETLK, F_WRLCK, 0, 0);
  if (r != 0 && errno == EACCES) errno = EAGAIN;
  return r;
}

int unlock_file(int handle) { return set_lock(handle, F_OFD_SETLK, F_UNLCK, 0, 0); }

int lock_range(int handle, int64_t offset, int64_t length) {
  // fcntl reads length 0 as "to the end of the file, however far it grows", so a zero let through
  // would lock far more than a range.
  if (length <= 0) {
    errno = EINVAL;
    return -1;
  }
  int r = set_lock(handle, F_OFD_SETLK, F_WRLCK, offset, length);
  if (r != 0 && errno == EACCES) errno = EAGAIN;
  return r;
}

int unlock_range(int handle, int64_t offset, int64_t length) {
  if (length <= 0) {
    errno = EINVAL;
    return -1;
  }
  return set_lock(handle, F_OFD_SETLK, F_UNLCK, offset, length);
}

bool range_locked_by_other(int handle, int64_t offset, int64_t length) {
  if (length <= 0) return false;
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  if (fcntl(handle, F_OFD_GETLK, &fl) != 0) return false;
  // The kernel sets l_type to F_UNLCK when the write lock could be placed; otherwise it fills fl
  // with a lock in the way.
  return fl.l_type != F_UNLCK;
}

int claim_lock_file(const char* path) {
  int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (lock_range(fd, 0, 1) != 0) {
    // close may change errno, and the caller needs EAGAIN to tell a held claim from other
    // failures.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

void release_lock_file(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace plat
