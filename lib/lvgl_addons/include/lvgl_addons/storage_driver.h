// SPDX-License-Identifier: Apache-2.0
#pragma once

// The graphics library's file-system driver over the storage service: drive 'C', so that plain storage
// paths ("/ext/apps_assets/...") given to images are read through the service.
//
//   open          a new storage file opened existing, read access in read mode, read and write otherwise;
//                 no file when that fails
//   read, write   the byte count moved, and the storage error of the call (a short read at the end of the
//                 file is none; a write to a file opened for reading is one)
//   seek          set: pos; cur: current + pos; end: size - pos, or 0 when pos exceeds the size
//   tell          the current position
//   dir read      the next entry's name; the end of the directory is a failure with an empty name
// Storage success is GfxFsOk, any storage failure GfxFsHwError.

// Opens the record "storage" (waiting until the service exists) and registers the driver under 'C'. Once per
// system start, from the thread that sets up the graphics library.
void lv_storage_driver_init(void);

// Unregisters the driver and closes the record (device runs in tests end this way).
void lv_storage_driver_deinit(void);
