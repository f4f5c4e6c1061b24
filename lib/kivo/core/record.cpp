// SPDX-License-Identifier: Apache-2.0
#include "core/record.h"

#include "core/check.h"
#include "core/event_flag.h"
#include "core/heap_allocator.h"
#include "core/mutex.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Process-wide registry mapping names to published objects, stored in one heap-allocated map
// guarded by one mutex. An entry appears at the first open or create for its name, and each entry
// owns an event flag whose bit 0 tells openers the data is there. Open counts itself as a holder
// under the mutex, waits on the flag with the mutex released, then reads the data. Destroy
// succeeds only at zero holders, freeing the flag and the entry, and kivo_record_init must run
// before any other call.
struct KivoRecordData {
    KivoEventFlag* flags; // bit 0 set once the record exists
    void* data;
    size_t holders_count; // opens not yet closed, including opens still waiting
};

constexpr uint32_t kRecordExists = 1;

using KivoRecordMap =
    std::unordered_map<std::string_view, KivoRecordData, std::hash<std::string_view>,
                       std::equal_to<std::string_view>,
                       KivoHeapAllocator<std::pair<const std::string_view, KivoRecordData>>>;

struct KivoRecord {
    KivoMutex* mutex;
    KivoRecordMap records;
};

// Null until kivo_record_init; lock() crashes with a message while it is still null.
KivoRecord* s_record = nullptr;

void lock() {
    kivo_check(s_record, "record registry not initialised");
    kivo_check(kivo_mutex_acquire(s_record->mutex, KivoWaitForever) == KivoStatusOk);
}

void unlock() {
    kivo_check(kivo_mutex_release(s_record->mutex) == KivoStatusOk);
}

// A new entry gets a fresh event flag, no data and no holders; the key is a view of the caller's
// text, which must outlive the entry.
KivoRecordData& find_or_create(const char* name) {
    auto found = s_record->records.find(name);
    if (found != s_record->records.end()) {
        return found->second;
    }
    return s_record->records.emplace(name, KivoRecordData{kivo_event_flag_alloc(), nullptr, 0}).first->second;
}

} // namespace

void kivo_record_init(void) {
    // The registry lives for the whole run; a new run of the device starts from a new heap.
    s_record = static_cast<KivoRecord*>(kivo_malloc(sizeof(KivoRecord)));
    // The block comes from kivo_malloc, so the map's constructor has to be run in place on it.
    new (&s_record->records) KivoRecordMap();
    s_record->mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
}

void kivo_record_create(const char* name, void* data) {
    kivo_check(name);
    kivo_check(data); // openers are promised an object
    lock();
    KivoRecordData& record = find_or_create(name);
    kivo_check(record.data == nullptr);
    record.data = data;
    kivo_event_flag_set(record.flags, kRecordExists);
    unlock();
}

void* kivo_record_open(const char* name) {
    kivo_check(name);
    lock();
    KivoRecordData& record = find_or_create(name);
    // Counting the holder before waiting makes destroy refuse to free this entry's flag while this
    // thread still waits on it.
    record.holders_count++;
    KivoEventFlag* flags = record.flags;
    unlock();
    // Wait outside the registry mutex: the creator needs it.
    kivo_check(kivo_event_flag_wait(flags, kRecordExists, KivoFlagWaitAny | KivoFlagNoClear,
                                    KivoWaitForever) == kRecordExists);
    lock();
    void* data = s_record->records.find(name)->second.data;
    unlock();
    return data;
}

void* kivo_record_try_open(const char* name) {
    kivo_check(name);
    lock();
    auto found = s_record->records.find(name);
    void* data = nullptr;
    if (found != s_record->records.end() && found->second.data != nullptr) {
        found->second.holders_count++;
        data = found->second.data;
    }
    unlock();
    return data;
}

void kivo_record_close(const char* name) {
    kivo_check(name);
    lock();
    auto found = s_record->records.find(name);
    kivo_check(found != s_record->records.end());
    kivo_check(found->second.holders_count > 0);
    found->second.holders_count--;
    unlock();
}

bool kivo_record_destroy(const char* name) {
    kivo_check(name);
    lock();
    auto found = s_record->records.find(name);
    kivo_check(found != s_record->records.end());
    if (found->second.holders_count != 0) {
        unlock();
        return false;
    }
    kivo_event_flag_free(found->second.flags);
    s_record->records.erase(found);
    unlock();
    return true;
}

bool kivo_record_exists(const char* name) {
    kivo_check(name);
    lock();
    const bool exists = s_record->records.find(name) != s_record->records.end();
    unlock();
    return exists;
}
