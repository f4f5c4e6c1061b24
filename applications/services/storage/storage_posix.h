// SPDX-License-Identifier: Apache-2.0
#pragma once

// The runtime library's low-level file calls, bound to the storage service so that code written against
// stdio-style descriptors (the animation renderer's file loader) reaches the card. Descriptors are numbers
// from 0 upwards in one table shared by every thread; the table has no lock of its own, so one thread at a
// time uses it.

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

struct Storage;

// Creates the single instance; a second call is fatal. Storage thread, at start.
void storage_posix_alloc(Storage* storage);

// Forgets the instance of a device that has stopped, so a test process can start another device.
void storage_posix_reset(void);

extern "C" {
// Opens name with the O_* flags. Returns the descriptor, or -1.
int _open(const char* name, int flags, int mode);
// 0, or -1 for a descriptor that is not open.
int _close(int fd);
// Bytes moved, or -1 for a descriptor that is not open.
int _read(int fd, void* buffer, size_t count);
int _write(int fd, const void* buffer, size_t count);
// The new position from the start, or -1.
off_t _lseek(int fd, off_t pos, int whence);
int _fstat(int fd, struct stat* st);
int _isatty(int fd);
}
