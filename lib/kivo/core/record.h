// SPDX-License-Identifier: Apache-2.0
#pragma once

// Named records: a service publishes its object under a name; any thread opens it by name, waiting until
// it exists. Names are texts that live for the whole run (the registry keeps the pointer).

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Once, from kivo_init.
void kivo_record_init(void);
// Makes the record exist and wakes every waiting opener; a name that already has data is a crash.
void kivo_record_create(const char* name, void* data);
// Counts a holder, then waits without limit until the record exists. Never returns null.
void* kivo_record_open(const char* name);
// Never waits: when the record exists, counts a holder and returns its data; otherwise returns null and
// counts nothing. For code that may not wait, such as code holding the GUI lock.
void* kivo_record_try_open(const char* name);
// One holder fewer; an unknown name is a crash.
void kivo_record_close(const char* name);
// false while any holder remains; otherwise forgets the record. An unknown name is a crash.
bool kivo_record_destroy(const char* name);
// True when the name is known, which includes a name only waited for.
bool kivo_record_exists(const char* name);

#ifdef __cplusplus
}
#endif
