// SPDX-License-Identifier: Apache-2.0
// The general commands of the command table: "uptime", "free", "free_blocks", "echo" and "top".

#include "applications_entries.h"
#include "cli_args.h"

#include "core/kernel.h"
#include "core/memmgr.h"
#include "core/thread.h"

namespace {

constexpr int32_t kTopDefaultInterval = 1000; // ms
constexpr uint32_t kTopPollSlice = 50;        // ms between two looks for Ctrl+C while waiting

struct Uptime {
    unsigned long days, hours, minutes, seconds;
};

Uptime uptime_now() {
    // Whole seconds since tick 0. For a total of 90061 seconds: 90061 / 86400 = 1 day, 90061 /
    // 3600 = 25, % 24 = 1 hour, 90061 / 60 = 1501, % 60 = 1 minute, and 1 second.
    const unsigned long total = kivo_get_tick() / kivo_kernel_get_tick_frequency();
    return {total / 86400, total / 3600 % 24, total / 60 % 60, total % 60};
}

void top_print_screen(KivoThreadList* list, bool home) {
    // Moving the cursor home lets each screen overwrite the last; with interval 0 the single
    // screen is printed where the cursor stands.
    if (home) {
        kivo_printf("\033[1;1H");
    }
    (void)kivo_thread_enumerate(list);
    const size_t count = kivo_thread_list_size(list);
    const unsigned long seconds = kivo_get_tick() / kivo_kernel_get_tick_frequency();
    // The ISR time is printed as a fraction times 100, that is as a percent; uptime here is only
    // hours, minutes and seconds, hours not wrapped to days.
    kivo_printf("Threads: %zu, ISR Time: %0.2f%%, Uptime: %luh%lum%lus\033[0K\r\n", count,
                static_cast<double>(kivo_thread_list_get_isr_time(list)) * 100.0, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
    kivo_printf("Heap: total %zu, free %zu, minimum %zu, max block %zu\033[0K\r\n\033[0K\r\n",
                memmgr_get_total_heap(), memmgr_get_free_heap(), memmgr_get_minimum_free_heap(),
                memmgr_heap_get_max_free_block());
    kivo_printf("%-17s %-20s %-10s %5s %12s %6s %10s %7s %5s\033[0K\r\n", "AppID", "Name", "State", "Prio",
                "Stack start", "Stack", "Stack Min", "Heap", "%CPU");
    for (size_t i = 0; i < count; ++i) {
        const KivoThreadListItem* item = kivo_thread_list_get_at(list, i);
        // Null names and states are replaced by empty text or "?" so the format never receives a
        // null string.
        kivo_printf(
            "%-17s %-20s %-10s %5d   0x%08lx %6lu %10lu %7zu %5.1f\033[0K\r\n",
            item->app_id != nullptr ? item->app_id : "", item->name != nullptr ? item->name : "",
            item->state != nullptr ? item->state : "?", static_cast<int>(item->priority),
            static_cast<unsigned long>(item->stack_address), static_cast<unsigned long>(item->stack_size),
            static_cast<unsigned long>(item->stack_min_free), item->heap, static_cast<double>(item->cpu));
    }
    // Clears the screen below the table, removing rows left over from an earlier screen with more
    // threads.
    kivo_printf("\033[0J");
}

// Waits `interval` ms; true when Ctrl+C came or the connection went away meanwhile.
bool top_wait_or_stop(PipeSide* pipe, uint32_t interval) {
    // The wait is cut into slices of at most kTopPollSlice ms so Ctrl+C is noticed within one
    // slice: 120 ms runs as 50, 50 and 20. A last look follows the final slice.
    for (uint32_t waited = 0; waited < interval;) {
        if (cli_is_pipe_broken_or_is_etx_next_char(pipe)) {
            return true;
        }
        const uint32_t slice = interval - waited < kTopPollSlice ? interval - waited : kTopPollSlice;
        kivo_delay_tick(kivo_ms_to_ticks(slice));
        waited += slice;
    }
    return cli_is_pipe_broken_or_is_etx_next_char(pipe);
}

} // namespace

void cli_command_uptime(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)args;
    (void)context;
    const Uptime up = uptime_now();
    kivo_printf("Uptime: %02lud %02luh %02lum %02lus", up.days, up.hours, up.minutes, up.seconds);
}

void cli_command_free(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)args;
    (void)context;
    kivo_printf("Free heap size: %zu\r\n", memmgr_get_free_heap());
    kivo_printf("Total heap size: %zu\r\n", memmgr_get_total_heap());
    kivo_printf("Minimum heap size: %zu\r\n", memmgr_get_minimum_free_heap());
    kivo_printf("Maximum heap block: %zu\r\n", memmgr_heap_get_max_free_block());
    kivo_printf("Pool free: %zu\r\n", memmgr_pool_get_free());
    kivo_printf("Maximum pool block: %zu\r\n", memmgr_pool_get_max_block());
}

void cli_command_free_blocks(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)args;
    (void)context;
    memmgr_heap_printf_free_blocks();
}

void cli_command_echo(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)context;
    kivo_printf("%s\r\n", kivo_string_get_cstr(args));
}

void cli_command_top(PipeSide* pipe, KivoString* args, void* context) {
    (void)context;
    int32_t interval = kTopDefaultInterval;
    if (!kivo_string_empty(args)) {
        // The copy is kept because reading the number consumes the argument, and the usage line
        // echoes what was typed.
        KivoString* given = kivo_string_alloc_set(args);
        // Negative or non-numeric intervals are refused; 0 means one screen and no repeat.
        const bool valid = args_read_int_and_trim(args, &interval) && interval >= 0;
        if (!valid) {
            cli_print_usage("top", "[interval ms]", kivo_string_get_cstr(given));
        }
        kivo_string_free(given);
        if (!valid) {
            return;
        }
    }
    KivoThreadList* list = kivo_thread_list_alloc();
    for (;;) {
        top_print_screen(list, interval > 0);
        // With interval 0 the loop ends after the first screen, so top_wait_or_stop is never
        // called with 0.
        if (interval == 0 || top_wait_or_stop(pipe, static_cast<uint32_t>(interval))) {
            break;
        }
    }
    // One list serves every screen; top_print_screen refills it through kivo_thread_enumerate each
    // time.
    kivo_thread_list_free(list);
}
