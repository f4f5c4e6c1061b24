// SPDX-License-Identifier: Apache-2.0
#pragma once

// Threads: a kernel task with a name and application id, a fixed life cycle with state callbacks, a return
// code, a signal hook, per-thread standard input and output, thread flags and heap accounting.
// Life cycle: Stopped -> Starting -> Running -> Stopping -> (reaper) -> Stopped; a Stopped thread may be
// started again. Settings change only while Stopped.

#include <stdbool.h>
#include <stddef.h>
#include <stdarg.h>
#include <stdint.h>

#include "core/base.h"
#include "core/thread_id.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoThreadPriorityIdle = 0,
    KivoThreadPriorityInit = 4,
    KivoThreadPriorityLowest = 14,
    KivoThreadPriorityLow = 15,
    KivoThreadPriorityNormal = 16,
    KivoThreadPriorityHigh = 17,
    KivoThreadPriorityHighest = 18,
    KivoThreadPriorityIsr = 31,
} KivoThreadPriority;

typedef enum {
    KivoThreadStateStopped = 0,
    KivoThreadStateStopping = 1,
    KivoThreadStateStarting = 2,
    KivoThreadStateRunning = 3,
} KivoThreadState;

typedef enum {
    KivoSignalExit = 0,
    KivoSignalAboutToExit = 1,
    KivoSignalCustom = 100,
} KivoSignal;

typedef struct KivoThread KivoThread;

typedef int32_t (*KivoThreadCallback)(void* context);
typedef void (*KivoThreadStateCallback)(KivoThread* thread, KivoThreadState state, void* context);
typedef bool (*KivoThreadSignalCallback)(uint32_t signal, void* arg, void* context);
typedef void (*KivoThreadStdoutWriteCallback)(const char* data, size_t size, void* context);
typedef size_t (*KivoThreadStdinReadCallback)(char* buffer, size_t size, uint32_t timeout, void* context);

// Allocation and settings. Setters crash on a null thread and unless the thread is Stopped.
KivoThread* kivo_thread_alloc(void);
KivoThread* kivo_thread_alloc_ex(const char* name, uint32_t stack_size, KivoThreadCallback callback,
                                 void* context);
// A service thread: object and stack from memory that is never freed; never joined or freed.
KivoThread* kivo_thread_alloc_service(const char* name, uint32_t stack_size, KivoThreadCallback callback,
                                      void* context);
void kivo_thread_free(KivoThread* thread);
void kivo_thread_set_name(KivoThread* thread, const char* name);
void kivo_thread_set_appid(KivoThread* thread, const char* appid);
// bytes: non-zero, at most 262140 and a multiple of 4.
void kivo_thread_set_stack_size(KivoThread* thread, size_t stack_size);
void kivo_thread_set_callback(KivoThread* thread, KivoThreadCallback callback);
void kivo_thread_set_context(KivoThread* thread, void* context);
void kivo_thread_set_state_callback(KivoThread* thread, KivoThreadStateCallback callback);
void kivo_thread_set_state_context(KivoThread* thread, void* context);
void kivo_thread_set_priority(KivoThread* thread, KivoThreadPriority priority);
void kivo_thread_enable_heap_trace(KivoThread* thread);
void kivo_thread_disable_heap_trace(KivoThread* thread);
// While Stopped, or at any time by the thread itself.
void kivo_thread_set_signal_callback(KivoThread* thread, KivoThreadSignalCallback callback, void* context);

// Life cycle.
void kivo_thread_start(KivoThread* thread);
// Waits (polling every 2 ticks) until the thread is Stopped; always true.
bool kivo_thread_join(KivoThread* thread);
KivoThreadState kivo_thread_get_state(KivoThread* thread);
int32_t kivo_thread_get_return_code(KivoThread* thread);
KivoThreadId kivo_thread_get_id(KivoThread* thread);
// The caller's thread object; null for kernel tasks and host threads.
KivoThread* kivo_thread_get_current(void);
KivoThreadId kivo_thread_get_current_id(void);
void kivo_thread_set_current_priority(KivoThreadPriority priority);
KivoThreadPriority kivo_thread_get_current_priority(void);
void kivo_thread_yield(void);
// In an interrupt or for a null id: name null, application id "system".
const char* kivo_thread_get_name(KivoThreadId thread_id);
const char* kivo_thread_get_appid(KivoThreadId thread_id);
// Lowest free stack so far in bytes; 0 in an interrupt or for a null id.
uint32_t kivo_thread_get_stack_space(KivoThreadId thread_id);
// Calls the signal callback in the caller's context; false when there is none.
bool kivo_thread_signal(KivoThread* thread, uint32_t signal, void* arg);

// Kernel task storage slot 0, free for users; any other index crashes.
void* kivo_thread_local_storage_pointer_get(uint32_t index);
void kivo_thread_local_storage_pointer_set(uint32_t index, void* value);

// Thread flags: 31 usable bits; errors are values with bit 31 set. Set works from interrupts.
uint32_t kivo_thread_flags_set(KivoThreadId thread_id, uint32_t flags);
uint32_t kivo_thread_flags_clear(uint32_t flags);
uint32_t kivo_thread_flags_get(void);
uint32_t kivo_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout);

// Standard input and output of the calling thread (a context without a thread object crashes).
void kivo_thread_set_stdout_callback(KivoThreadStdoutWriteCallback callback, void* context);
size_t kivo_thread_stdout_write(const char* data, size_t size);
int32_t kivo_thread_stdout_flush(void);
void kivo_thread_set_stdin_callback(KivoThreadStdinReadCallback callback, void* context);
size_t kivo_thread_stdin_read(char* buffer, size_t size, uint32_t timeout);
// Puts bytes back in front of the standard input.
void kivo_thread_stdin_unread(const char* data, size_t size);

// Standard output functions of the firmware (the device links the C library's printf family here; the
// host keeps its own C library, so firmware code calls these names).
int kivo_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int kivo_vprintf(const char* format, va_list args);
int kivo_puts(const char* text);
int kivo_putchar(int c);
int kivo_fflush_stdout(void);
int kivo_getchar(void);

// Thread list: a snapshot of every thread with CPU usage (the "top" command).
#define KIVO_THREAD_LIST_TEXT_SIZE 32

typedef struct {
    KivoThread* thread; // may have ended since the snapshot: only compare it, never dereference it
    const char* app_id; // points into the item (a copy taken at the snapshot)
    const char* name;   // points into the item (a copy taken at the snapshot)
    KivoThreadPriority priority;
    uintptr_t stack_address; // start of the stack area (a host address here)
    size_t heap;
    uint32_t stack_size;
    uint32_t stack_min_free;
    const char* state;
    float cpu;
    uint32_t counter_previous;
    uint32_t counter_current;
    uint32_t tick;
    char app_id_copy[KIVO_THREAD_LIST_TEXT_SIZE];
    char name_copy[KIVO_THREAD_LIST_TEXT_SIZE];
} KivoThreadListItem;

typedef struct KivoThreadList KivoThreadList;

KivoThreadList* kivo_thread_list_alloc(void);
void kivo_thread_list_free(KivoThreadList* list);
size_t kivo_thread_list_size(KivoThreadList* list);
KivoThreadListItem* kivo_thread_list_get_at(KivoThreadList* list, size_t position);
bool kivo_thread_enumerate(KivoThreadList* list);
float kivo_thread_list_get_isr_time(KivoThreadList* list);

// Creates the reaper queue (once, from kivo_init) and runs the reaper for ever (the Init thread).
void kivo_thread_init(void);
void kivo_thread_reaper_run(void);

#ifdef __cplusplus
}
#endif
