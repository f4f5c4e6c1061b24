// SPDX-License-Identifier: Apache-2.0
#include "core/thread.h"

#include "core/check.h"
#include "core/heap_allocator.h"
#include "core/kernel.h"
#include "core/kivo_string.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/message_queue.h"
#include "core/thread_i.h"

#include <cstdio>
#include <kivo_hal_memory.h>

#include <cstring>
#include <unordered_map>

#define TAG "KivoThread"

namespace {

// Holds ended threads until the reaper deletes them. When 8 are pending, the put in thread_body
// blocks.
constexpr uint32_t kReaperQueueLength = 8;
// The stack-size checks also require a multiple of 4. For example, 1024 passes, 1022 fails the
// alignment check and 0x40000 fails this bound.
constexpr size_t kStackSizeMax = 0x3FFFC;
// Thread flags live in kernel notification slot 1.
constexpr uint32_t kThreadFlagsWord = 1;
// A flags argument with this top bit set is rejected with KivoFlagErrorParameter.
constexpr uint32_t kThreadFlagsInvalid = 0x80000000U;

// Set by kivo_thread_init, and both thread_body and the reaper depend on it. It must therefore
// exist before any thread reaches its end.
KivoMessageQueue* s_reaper_queue = nullptr;

// The acquire pairs with the release store in set_state, so a reader that sees a state also sees
// the writes made before it.
KivoThreadState state_load(const KivoThread* thread) {
    return static_cast<KivoThreadState>(__atomic_load_n(&thread->state, __ATOMIC_ACQUIRE));
}

// The state callback runs in whichever task changed the state: the starter for Starting, the
// thread itself for Running and Stopping, and the reaper for Stopped.
void set_state(KivoThread* thread, KivoThreadState state) {
    // Read the callback before the state changes: once a joiner sees Stopped it may free the object.
    KivoThreadStateCallback callback = thread->state_callback;
    void* context = thread->state_context;
    __atomic_store_n(&thread->state, state, __ATOMIC_RELEASE);
    if (callback != nullptr) {
        callback(thread, state, context);
    }
}

// Settings may change only while the thread is Stopped, never while its task exists.
void check_settable(KivoThread* thread) {
    kivo_check(thread);
    kivo_check(state_load(thread) == KivoThreadStateStopped);
}

// Returns null for kernel tasks that never bound a KivoThread in their self slot.
KivoThread* from_id(KivoThreadId id) {
    return static_cast<KivoThread*>(kern::task_tls_get(static_cast<kern::Task*>(id), KIVO_THREAD_TLS_SELF));
}

// Before the scheduler runs, "driver"; afterwards the creating thread's application id.
char* inherited_appid() {
    const char* appid = "driver";
    if (kivo_kernel_is_running()) {
        KivoThread* parent = kivo_thread_get_current();
        appid = parent != nullptr && parent->appid != nullptr ? parent->appid : "unknown";
    }
    return kivo_strdup(appid);
}

char* copy_text(const char* text) {
    return text != nullptr ? kivo_strdup(text) : nullptr;
}

KivoThread* current_or_crash() {
    KivoThread* thread = kivo_thread_get_current();
    kivo_check(thread);
    return thread;
}

// A per-thread write callback takes precedence; otherwise the bytes go to the log transport.
void stdout_emit(KivoThread* thread, const char* data, size_t size) {
    if (thread->output.write_callback != nullptr) {
        thread->output.write_callback(data, size, thread->output.context);
    } else {
        kivo_log_tx(reinterpret_cast<const uint8_t*>(data), size);
    }
}

// Emits and clears the pending partial line; does nothing if it is empty.
void stdout_flush(KivoThread* thread) {
    KivoString* buffer = thread->output.buffer;
    if (!kivo_string_empty(buffer)) {
        stdout_emit(thread, kivo_string_get_cstr(buffer), kivo_string_size(buffer));
        kivo_string_reset(buffer);
    }
}

void thread_body(void* context) {
    auto* thread = static_cast<KivoThread*>(context);
    // The body must run on the thread's own task, and that task must not already be bound to a
    // thread object.
    kivo_check(kern::task_current() == &thread->container);
    kivo_check(kern::task_tls_get(&thread->container, KIVO_THREAD_TLS_SELF) == nullptr);
    // Bound before the user callback runs, so kivo_thread_get_current and the stdio functions work
    // inside it.
    kern::task_tls_set(&thread->container, KIVO_THREAD_TLS_SELF, thread);

    kivo_check(state_load(thread) == KivoThreadStateStarting);
    set_state(thread, KivoThreadStateRunning);

    if (thread->heap_trace_enabled) {
        memmgr_heap_enable_thread_trace(&thread->container);
    }

    // Stored before any later state change, so kivo_thread_get_return_code can read it once the
    // thread is Stopped.
    thread->ret = thread->callback(thread->context);

    kivo_check(!thread->is_service, "Service threads MUST NOT return");

    if (thread->heap_trace_enabled) {
        // Let the thread's last frees land before counting what it still holds.
        kivo_delay_ms(33);
        thread->heap_size = memmgr_heap_get_thread_memory(&thread->container);
        const char* name = thread->name != nullptr ? thread->name : "Thread";
        kivo_log_print_format(thread->heap_size != 0 ? KivoLogLevelError : KivoLogLevelInfo, TAG,
                              "%s allocation balance: %zu", name, thread->heap_size);
        memmgr_heap_disable_thread_trace(&thread->container);
    }

    kivo_check(state_load(thread) == KivoThreadStateRunning);
    // Runs while the thread is still current, so an unterminated last line is not lost.
    kivo_thread_stdout_flush();
    set_state(thread, KivoThreadStateStopping);
    // A task cannot delete the stack it runs on: the reaper deletes it.
    kivo_check(kivo_message_queue_put(s_reaper_queue, &thread, KivoWaitForever) == KivoStatusOk);
    // Suspends itself until the reaper deletes the task. The crash below is reached only if
    // suspend returns.
    kern::task_suspend(nullptr);
    kivo_crash("You are doing it wrong");
}

// Returns static strings, so list items may keep the pointer after the snapshot buffer is freed.
const char* state_name(kern::TaskState state) {
    switch (state) {
    case kern::TaskState::Running:
        return "Running";
    case kern::TaskState::Ready:
        return "Ready";
    case kern::TaskState::Blocked:
        return "Blocked";
    case kern::TaskState::Suspended:
        return "Suspended";
    case kern::TaskState::Deleted:
        return "Deleted";
    case kern::TaskState::Invalid:
        return "Invalid";
    }
    return "?";
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Allocation and settings

KivoThread* kivo_thread_alloc(void) {
    auto* thread = static_cast<KivoThread*>(kivo_malloc(sizeof(KivoThread)));
    thread->output.buffer = kivo_string_alloc();
    thread->input.unread_buffer = kivo_string_alloc();
    thread->appid = inherited_appid();
    thread->priority = KivoThreadPriorityNormal;
    // This board's heap-track mode is None: tracing stays off unless enabled per thread.
    thread->heap_trace_enabled = false;
    return thread;
}

KivoThread* kivo_thread_alloc_ex(const char* name, uint32_t stack_size, KivoThreadCallback callback,
                                 void* context) {
    KivoThread* thread = kivo_thread_alloc();
    kivo_thread_set_name(thread, name);
    kivo_thread_set_stack_size(thread, stack_size);
    kivo_thread_set_callback(thread, callback);
    kivo_thread_set_context(thread, context);
    return thread;
}

// Both the object and the stack come from the memory pool, so kivo_thread_free and
// kivo_thread_join reject service threads. The stack is set here because
// kivo_thread_set_stack_size also refuses services.
KivoThread* kivo_thread_alloc_service(const char* name, uint32_t stack_size, KivoThreadCallback callback,
                                      void* context) {
    auto* thread = static_cast<KivoThread*>(memmgr_alloc_from_pool(sizeof(KivoThread)));
    thread->output.buffer = kivo_string_alloc();
    thread->input.unread_buffer = kivo_string_alloc();
    thread->appid = inherited_appid();
    thread->priority = KivoThreadPriorityNormal;
    thread->is_service = true;
    kivo_thread_set_name(thread, name);
    kivo_check(stack_size > 0 && stack_size <= kStackSizeMax && stack_size % 4 == 0);
    thread->stack_buffer = static_cast<uint32_t*>(memmgr_alloc_from_pool(stack_size));
    thread->stack_size = stack_size;
    kivo_thread_set_callback(thread, callback);
    kivo_thread_set_context(thread, context);
    return thread;
}

// Releases the texts, the stack and both string buffers. It is allowed only once the reaper has
// marked the thread Stopped.
void kivo_thread_free(KivoThread* thread) {
    kivo_check(thread);
    kivo_check(!thread->is_service);
    kivo_check(state_load(thread) == KivoThreadStateStopped);
    kivo_free(thread->name);
    kivo_free(thread->appid);
    kivo_free(thread->stack_buffer);
    kivo_string_free(thread->output.buffer);
    kivo_string_free(thread->input.unread_buffer);
    kivo_free(thread);
}

void kivo_thread_set_name(KivoThread* thread, const char* name) {
    check_settable(thread);
    kivo_free(thread->name);
    thread->name = copy_text(name);
}

void kivo_thread_set_appid(KivoThread* thread, const char* appid) {
    check_settable(thread);
    kivo_free(thread->appid);
    thread->appid = copy_text(appid);
}

void kivo_thread_set_stack_size(KivoThread* thread, size_t stack_size) {
    check_settable(thread);
    kivo_check(!thread->is_service);
    kivo_check(stack_size > 0 && stack_size <= kStackSizeMax && stack_size % 4 == 0);
    // Replaces any stack set earlier, so calling this twice does not leak.
    kivo_free(thread->stack_buffer);
    thread->stack_buffer = static_cast<uint32_t*>(kivo_malloc(stack_size));
    thread->stack_size = stack_size;
}

void kivo_thread_set_callback(KivoThread* thread, KivoThreadCallback callback) {
    check_settable(thread);
    thread->callback = callback;
}

void kivo_thread_set_context(KivoThread* thread, void* context) {
    check_settable(thread);
    thread->context = context;
}

void kivo_thread_set_state_callback(KivoThread* thread, KivoThreadStateCallback callback) {
    check_settable(thread);
    thread->state_callback = callback;
}

void kivo_thread_set_state_context(KivoThread* thread, void* context) {
    check_settable(thread);
    thread->state_context = context;
}

void kivo_thread_set_priority(KivoThread* thread, KivoThreadPriority priority) {
    check_settable(thread);
    // Bounded by the kernel's priority count, because the value is passed to task_create
    // unchanged.
    kivo_check(static_cast<uint32_t>(priority) < kern::kPriorityCount);
    thread->priority = priority;
}

void kivo_thread_enable_heap_trace(KivoThread* thread) {
    check_settable(thread);
    thread->heap_trace_enabled = true;
}

void kivo_thread_disable_heap_trace(KivoThread* thread) {
    check_settable(thread);
    thread->heap_trace_enabled = false;
}

void kivo_thread_set_signal_callback(KivoThread* thread, KivoThreadSignalCallback callback, void* context) {
    kivo_check(thread);
    // Allowed while Stopped, or by the running thread on itself.
    kivo_check(state_load(thread) == KivoThreadStateStopped || thread == kivo_thread_get_current());
    // A signaller in another thread reads the pair under the same section, so it never sees the new
    // callback with the old context.
    KIVO_CRITICAL_ENTER();
    thread->signal_callback = callback;
    thread->signal_context = context;
    KIVO_CRITICAL_EXIT();
}

// ---------------------------------------------------------------------------------------------------------
// Life cycle

void kivo_thread_start(KivoThread* thread) {
    kivo_check(thread);
    kivo_check(thread->callback);
    kivo_check(state_load(thread) == KivoThreadStateStopped);
    kivo_check(thread->stack_size > 0);
    // Starting is set before the task exists, because the new task may run immediately and
    // thread_body checks for this state.
    set_state(thread, KivoThreadStateStarting);
    const bool created = kern::task_create(&thread->container, thread->name, thread->priority,
                                           thread->stack_size, thread_body, thread);
    kivo_check(created);
}

// Polls every 2 ticks and always returns true. Joining oneself would never end, so it is refused.
bool kivo_thread_join(KivoThread* thread) {
    kivo_check(thread);
    kivo_check(!thread->is_service);
    kivo_check(thread != kivo_thread_get_current());
    // Stopped is set last by the reaper, after the task is deleted, so returning here means the
    // object can be freed.
    while (state_load(thread) != KivoThreadStateStopped) {
        kivo_delay_tick(2);
    }
    return true;
}

KivoThreadState kivo_thread_get_state(KivoThread* thread) {
    kivo_check(thread);
    return state_load(thread);
}

int32_t kivo_thread_get_return_code(KivoThread* thread) {
    kivo_check(thread);
    kivo_check(state_load(thread) == KivoThreadStateStopped);
    return thread->ret;
}

KivoThreadId kivo_thread_get_id(KivoThread* thread) {
    kivo_check(thread);
    // The id is the embedded kernel task's address; from_id maps it back through the task's self
    // slot.
    return &thread->container;
}

KivoThread* kivo_thread_get_current(void) {
    kern::Task* task = kern::task_current();
    return task != nullptr ? static_cast<KivoThread*>(kern::task_tls_get(task, KIVO_THREAD_TLS_SELF))
                           : nullptr;
}

KivoThreadId kivo_thread_get_current_id(void) {
    return kern::task_current();
}

void kivo_thread_set_current_priority(KivoThreadPriority priority) {
    kivo_check(static_cast<uint32_t>(priority) < kern::kPriorityCount);
    // A null task means the calling task.
    kern::task_set_priority(nullptr, priority);
}

KivoThreadPriority kivo_thread_get_current_priority(void) {
    return static_cast<KivoThreadPriority>(kern::task_priority(kern::task_current()));
}

void kivo_thread_yield(void) {
    kivo_check(!kern::in_isr());
    kern::yield();
}

// Tasks without a thread object report their kernel task name. Inside an interrupt, or for a null
// id, the result is null.
const char* kivo_thread_get_name(KivoThreadId thread_id) {
    if (kern::in_isr() || thread_id == nullptr) {
        return nullptr;
    }
    KivoThread* thread = from_id(thread_id);
    return thread != nullptr ? thread->name : static_cast<kern::Task*>(thread_id)->name;
}

// Inside an interrupt, for a null id, or for a task without a thread object, the result is
// "system". A thread without an appid gives "unknown".
const char* kivo_thread_get_appid(KivoThreadId thread_id) {
    if (kern::in_isr() || thread_id == nullptr) {
        return "system";
    }
    KivoThread* thread = from_id(thread_id);
    if (thread == nullptr) {
        return "system";
    }
    return thread->appid != nullptr ? thread->appid : "unknown";
}

uint32_t kivo_thread_get_stack_space(KivoThreadId thread_id) {
    if (kern::in_isr() || thread_id == nullptr) {
        return 0;
    }
    // Reports the smallest free stack the kernel has recorded for the task, not its current free
    // space.
    return static_cast<uint32_t>(kern::task_stack_min_free(static_cast<kern::Task*>(thread_id)));
}

// The pair is copied under the critical section and the callback runs outside it. Without a
// callback the result is false.
bool kivo_thread_signal(KivoThread* thread, uint32_t signal, void* arg) {
    kivo_check(thread);
    KIVO_CRITICAL_ENTER();
    KivoThreadSignalCallback callback = thread->signal_callback;
    void* context = thread->signal_context;
    KIVO_CRITICAL_EXIT();
    return callback != nullptr ? callback(signal, arg, context) : false;
}

void* kivo_thread_local_storage_pointer_get(uint32_t index) {
    kivo_check(index == 0);
    kern::Task* task = kern::task_current();
    kivo_check(task);
    return kern::task_tls_get(task, index);
}

void kivo_thread_local_storage_pointer_set(uint32_t index, void* value) {
    kivo_check(index == 0);
    kern::Task* task = kern::task_current();
    kivo_check(task);
    kern::task_tls_set(task, index, value);
}

// ---------------------------------------------------------------------------------------------------------
// Thread flags

uint32_t kivo_thread_flags_set(KivoThreadId thread_id, uint32_t flags) {
    // The result is the flags after setting. For example, 0b0101 before and 0b0010 set gives
    // 0b0111.
    if (thread_id == nullptr || (flags & kThreadFlagsInvalid) != 0) {
        return KivoFlagErrorParameter;
    }
    uint32_t before = 0;
    kern::task_notify(static_cast<kern::Task*>(thread_id), kThreadFlagsWord, flags,
                      kern::NotifyAction::SetBits, &before);
    return before | flags;
}

uint32_t kivo_thread_flags_clear(uint32_t flags) {
    if (kern::in_isr()) {
        return KivoFlagErrorISR;
    }
    if ((flags & kThreadFlagsInvalid) != 0) {
        return KivoFlagErrorParameter;
    }
    return kern::task_notify_value_clear(nullptr, kThreadFlagsWord, flags);
}

uint32_t kivo_thread_flags_get(void) {
    if (kern::in_isr()) {
        return KivoFlagErrorISR;
    }
    // A zero clear mask reads the flags without changing them.
    return kern::task_notify_value_clear(nullptr, kThreadFlagsWord, 0);
}

uint32_t kivo_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout) {
    if (kern::in_isr()) {
        return KivoFlagErrorISR;
    }
    if ((flags & kThreadFlagsInvalid) != 0) {
        return KivoFlagErrorParameter;
    }
    // Inside an interrupt or with interrupts masked the wait cannot block, so it only polls.
    if (kivo_kernel_is_irq_or_masked()) {
        timeout = 0;
    }
    // The requested bits are cleared only when the wait succeeds, so a wait-all that times out loses none
    // of the bits it saw.
    uint32_t value = 0;
    const bool ok = kern::task_notify_wait_bits(kThreadFlagsWord, flags, (options & KivoFlagWaitAll) != 0,
                                                (options & KivoFlagNoClear) != 0, &value, timeout);
    if (!ok) {
        // A failed poll (timeout 0) reports Resource; a failed timed wait reports Timeout.
        return timeout != 0 ? KivoFlagErrorTimeout : KivoFlagErrorResource;
    }
    return value;
}

// ---------------------------------------------------------------------------------------------------------
// Standard input and output

void kivo_thread_set_stdout_callback(KivoThreadStdoutWriteCallback callback, void* context) {
    KivoThread* thread = current_or_crash();
    // Text buffered before the switch still goes to the old sink.
    stdout_flush(thread);
    thread->output.write_callback = callback;
    thread->output.context = context;
}

// A chunk ending in a newline is emitted whole after the buffer. Any other chunk is buffered byte
// by byte and flushed at each newline. For example, "ab\ncd" emits "ab\n" and keeps "cd". A null
// or empty write only flushes.
size_t kivo_thread_stdout_write(const char* data, size_t size) {
    KivoThread* thread = current_or_crash();
    if (size == 0 || data == nullptr) {
        stdout_flush(thread);
        return 0;
    }
    if (data[size - 1] == '\n') {
        stdout_flush(thread);
        stdout_emit(thread, data, size);
        return size;
    }
    for (size_t i = 0; i < size; ++i) {
        kivo_string_push_back(thread->output.buffer, data[i]);
        if (data[i] == '\n') {
            stdout_flush(thread);
        }
    }
    return size;
}

int32_t kivo_thread_stdout_flush(void) {
    stdout_flush(current_or_crash());
    return 0;
}

void kivo_thread_set_stdin_callback(KivoThreadStdinReadCallback callback, void* context) {
    KivoThread* thread = current_or_crash();
    thread->input.read_callback = callback;
    thread->input.context = context;
}

// Bytes pushed back by unread come first; the callback is asked only for what is still missing.
// With "xyz" unread and size 2, the call returns "xy" and "z" stays.
size_t kivo_thread_stdin_read(char* buffer, size_t size, uint32_t timeout) {
    KivoThread* thread = current_or_crash();
    KivoString* unread = thread->input.unread_buffer;
    size_t taken = kivo_string_size(unread);
    if (taken > size) {
        taken = size;
    }
    if (taken > 0) {
        std::memcpy(buffer, kivo_string_get_cstr(unread), taken);
        kivo_string_right(unread, taken);
    }
    if (taken < size && thread->input.read_callback != nullptr) {
        taken += thread->input.read_callback(buffer + taken, size - taken, timeout, thread->input.context);
    }
    return taken;
}

// Pushed-back bytes go in front of any already waiting. Unreading "ab" over "cd" leaves "abcd".
void kivo_thread_stdin_unread(const char* data, size_t size) {
    KivoThread* thread = current_or_crash();
    KivoString* rest = kivo_string_alloc_set(thread->input.unread_buffer);
    kivo_string_reset(thread->input.unread_buffer);
    for (size_t i = 0; i < size; ++i) {
        kivo_string_push_back(thread->input.unread_buffer, data[i]);
    }
    kivo_string_cat(thread->input.unread_buffer, rest);
    kivo_string_free(rest);
}

// Formats into a temporary string, then writes it through the buffered stdout. The result is the
// formatting count.
int kivo_vprintf(const char* format, va_list args) {
    KivoString* text = kivo_string_alloc();
    const int n = kivo_string_vprintf(text, format, args);
    kivo_thread_stdout_write(kivo_string_get_cstr(text), kivo_string_size(text));
    kivo_string_free(text);
    return n;
}

int kivo_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = kivo_vprintf(format, args);
    va_end(args);
    return n;
}

int kivo_puts(const char* text) {
    kivo_check(text);
    kivo_thread_stdout_write(text, std::strlen(text));
    // The newline write also flushes the text buffered by the write before it.
    kivo_thread_stdout_write("\n", 1);
    return 1;
}

int kivo_putchar(int c) {
    const char ch = static_cast<char>(c);
    kivo_thread_stdout_write(&ch, 1);
    return c;
}

int kivo_fflush_stdout(void) {
    return kivo_thread_stdout_flush();
}

int kivo_getchar(void) {
    char c = 0;
    // The unsigned char cast keeps byte 0xFF distinct from the -1 failure result.
    return kivo_thread_stdin_read(&c, 1, KivoWaitForever) == 1 ? static_cast<unsigned char>(c) : -1;
}

// ---------------------------------------------------------------------------------------------------------
// Thread list

// Keyed by task handle, which for a KivoThread is its address; kernel tasks without a thread object
// (idle, timers) have distinct handles too.
struct KivoThreadListEntry {
    KivoThreadListItem* item;
    uint32_t serial; // tells a new task at the address of an ended one apart from it
};
using KivoThreadListSearch =
    std::unordered_map<const void*, KivoThreadListEntry, std::hash<const void*>, std::equal_to<const void*>,
                       KivoHeapAllocator<std::pair<const void* const, KivoThreadListEntry>>>;

// The items array keeps insertion order, while search finds an item by task handle. The
// previous/current pairs hold the last two snapshots' totals for computing deltas.
struct KivoThreadList {
    KivoThreadListItem** items; // insertion order
    size_t count;
    KivoThreadListSearch search;
    uint32_t runtime_previous;
    uint32_t runtime_current;
    uint32_t isr_previous;
    uint32_t isr_current;
};

KivoThreadList* kivo_thread_list_alloc(void) {
    auto* list = static_cast<KivoThreadList*>(kivo_malloc(sizeof(KivoThreadList)));
    // kivo_malloc gives raw memory, so the map is built in place; kivo_thread_list_free runs its
    // destructor.
    new (&list->search) KivoThreadListSearch();
    return list;
}

void kivo_thread_list_free(KivoThreadList* list) {
    kivo_check(list);
    for (size_t i = 0; i < list->count; ++i) {
        kivo_free(list->items[i]);
    }
    kivo_free(list->items);
    list->search.~KivoThreadListSearch();
    kivo_free(list);
}

size_t kivo_thread_list_size(KivoThreadList* list) {
    kivo_check(list);
    return list->count;
}

KivoThreadListItem* kivo_thread_list_get_at(KivoThreadList* list, size_t position) {
    kivo_check(list);
    kivo_check(position < list->count);
    return list->items[position];
}

bool kivo_thread_enumerate(KivoThreadList* list) {
    kivo_check(list);
    kivo_check(!kern::in_isr());
    // Suspending the scheduler keeps the task set stable while the snapshot is taken and the list
    // updated.
    kern::suspend_all();
    const uint32_t tick = kivo_get_tick();
    // The 4 extra slots leave headroom in case the task count changes before the snapshot.
    const size_t capacity = kern::task_count() + 4;
    auto* status = static_cast<kern::TaskStatus*>(kivo_malloc(capacity * sizeof(kern::TaskStatus)));
    uint32_t total = 0;
    uint32_t isr = 0;
    const size_t n = kern::task_snapshot(status, capacity, &total, &isr);

    // Two snapshots may fall in the same tick: unmark every item first, so that one whose thread has ended
    // since the last snapshot cannot keep a matching tick.
    for (size_t i = 0; i < list->count; ++i) {
        list->items[i]->tick = tick - 1;
    }
    for (size_t i = 0; i < n; ++i) {
        const kern::TaskStatus& s = status[i];
        KivoThreadListItem* item;
        auto found = list->search.find(s.task);
        if (found != list->search.end()) {
            item = found->second.item;
            if (found->second.serial != s.serial) {
                // A new thread at an ended one's address: its counters start afresh.
                found->second.serial = s.serial;
                item->counter_current = 0;
            }
        } else {
            item = static_cast<KivoThreadListItem*>(kivo_malloc(sizeof(KivoThreadListItem)));
            list->items = static_cast<KivoThreadListItem**>(
                kivo_realloc(list->items, (list->count + 1) * sizeof(KivoThreadListItem*)));
            list->items[list->count++] = item;
            list->search.emplace(s.task, KivoThreadListEntry{item, s.serial});
        }
        KivoThread* thread = from_id(s.task);
        item->thread = thread;
        // Copies: the thread may end and free its texts while the caller still reads the list.
        snprintf(item->app_id_copy, sizeof(item->app_id_copy), "%s",
                 thread != nullptr ? kivo_thread_get_appid(s.task) : "system");
        snprintf(item->name_copy, sizeof(item->name_copy), "%s", s.name != nullptr ? s.name : "");
        item->app_id = item->app_id_copy;
        item->name = item->name_copy;
        item->priority = static_cast<KivoThreadPriority>(s.priority);
        item->stack_address = s.stack_base;
        // Heap use is shown only for traced threads; all others read 0.
        const size_t traced = thread != nullptr && thread->heap_trace_enabled
                                  ? memmgr_heap_get_thread_memory(s.task)
                                  : static_cast<size_t>(-1);
        item->heap = traced != static_cast<size_t>(-1) ? traced : 0;
        item->stack_size = static_cast<uint32_t>(s.stack_size);
        item->stack_min_free = static_cast<uint32_t>(s.stack_min_free);
        item->state = state_name(s.state);
        item->counter_previous = item->counter_current;
        item->counter_current = s.runtime_counter;
        item->tick = tick;
    }
    kivo_free(status);

    list->runtime_previous = list->runtime_current;
    list->runtime_current = total;
    list->isr_previous = list->isr_current;
    list->isr_current = isr;
    // Unsigned subtraction stays correct when the total counter wraps.
    const uint32_t runtime_delta = list->runtime_current - list->runtime_previous;

    size_t kept = 0;
    // Compacts in place: items not marked with this tick are dropped, and the others move down in
    // order.
    for (size_t i = 0; i < list->count; ++i) {
        KivoThreadListItem* item = list->items[i];
        if (item->tick != tick) {
            // Its thread has ended since the last snapshot.
            for (auto it = list->search.begin(); it != list->search.end(); ++it) {
                if (it->second.item == item) {
                    list->search.erase(it);
                    break;
                }
            }
            kivo_free(item);
            continue;
        }
        // With a task delta of 250 and a total delta of 1000, cpu is 25%. A first sample (previous
        // 0) gives 0, and a value above 200 is treated as bogus and set to 0.
        const uint32_t delta = item->counter_current - item->counter_previous;
        float cpu = 0.0f;
        if (delta != 0 && item->counter_previous != 0 && item->counter_current != 0 && runtime_delta != 0) {
            cpu = static_cast<float>(delta) / static_cast<float>(runtime_delta) * 100.0f;
            if (cpu > 200.0f) {
                cpu = 0.0f;
            }
        }
        item->cpu = cpu;
        list->items[kept++] = item;
    }
    list->count = kept;
    kern::resume_all();
    return true;
}

// Returns a fraction, not a percentage. For example, an ISR delta of 50 over a runtime delta of
// 1000 gives 0.05.
float kivo_thread_list_get_isr_time(KivoThreadList* list) {
    kivo_check(list);
    const uint32_t runtime_delta = list->runtime_current - list->runtime_previous;
    if (runtime_delta == 0) {
        return 0.0f;
    }
    return static_cast<float>(list->isr_current - list->isr_previous) / static_cast<float>(runtime_delta);
}

// ---------------------------------------------------------------------------------------------------------
// Reaper

void kivo_thread_init(void) {
    // Must run before any thread reaches the end of thread_body.
    s_reaper_queue = kivo_message_queue_alloc(kReaperQueueLength, sizeof(KivoThread*));
}

void kivo_thread_reaper_run(void) {
    for (;;) {
        KivoThread* thread = nullptr;
        kivo_check(kivo_message_queue_get(s_reaper_queue, &thread, KivoWaitForever) == KivoStatusOk);
        // The thread object outlives its task, so its self slot can still be checked and cleared
        // after deletion.
        kern::task_delete(&thread->container);
        kivo_check(kern::task_tls_get(&thread->container, KIVO_THREAD_TLS_SELF) == thread);
        kern::task_tls_set(&thread->container, KIVO_THREAD_TLS_SELF, nullptr);
        // Stopped is published last. Only then may joiners return and kivo_thread_free or the
        // setters proceed.
        set_state(thread, KivoThreadStateStopped);
    }
}
