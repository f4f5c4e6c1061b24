// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/thread.h"

#include <kern/kern.h>

typedef struct KivoString KivoString;

typedef struct {
    KivoThreadStdoutWriteCallback write_callback; // null: the log output
    KivoString* buffer;                           // owned; bytes of the line not yet written
    void* context;
} KivoThreadStdout;

typedef struct {
    KivoThreadStdinReadCallback read_callback;
    KivoString* unread_buffer; // owned; bytes put back, read first
    void* context;
} KivoThreadStdin;

struct KivoThread {
    // The kernel's task storage comes first: the thread object and the task handle are one address.
    kern::Task container;
    uint32_t* stack_buffer;         // owned; the device-sized stack (the host stack is the kernel's)
    volatile KivoThreadState state; // read by other threads without a lock (atomic byte accesses)
    int32_t ret;
    KivoThreadCallback callback;
    void* context;
    KivoThreadStateCallback state_callback;
    void* state_context;
    KivoThreadSignalCallback signal_callback; // the pair changes under a critical section
    void* signal_context;
    char* name;  // owned copy
    char* appid; // owned copy
    KivoThreadPriority priority;
    size_t stack_size; // bytes
    size_t heap_size;  // heap still held when the thread ended (heap tracing only)
    KivoThreadStdout output;
    KivoThreadStdin input;
    bool is_service; // never freed or joined
    bool heap_trace_enabled;
};

// Slot of the kernel's thread-local pointers that holds the task's KivoThread.
#define KIVO_THREAD_TLS_SELF 1
