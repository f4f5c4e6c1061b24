// SPDX-License-Identifier: Apache-2.0
#include "matter_test_fixture.h"

#include "applications_entries.h"

#include "core/pubsub.h"
#include "core/record.h"
#include "core/thread.h"

#include <coprocessor.h>
#include <intercom_test_fixture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace matter_test {

namespace {

// Stack size handed to the Matter service thread started in run_with_matter.
constexpr uint32_t kMatterStack = 4096;

// Each call gives a path no other run uses: the pid separates test processes running at once, and
// the atomic counter separates runs within one process. remove_all clears anything left at that
// path by an earlier process with the same pid; the directory itself is not created here.
std::filesystem::path next_model_dir() {
    static std::atomic<unsigned> counter{0};
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vorn_matter_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    return dir;
}

// Pubsub callback, run on the publishing thread, so it takes the rig's mutex. It copies the event
// by value, so the rig keeps it after the publisher's storage is gone.
void record_event(const void* message, void* context) {
    auto* rig = static_cast<Rig*>(context);
    std::lock_guard lock(rig->mutex);
    rig->published.push_back(*static_cast<const MatterEvent*>(message));
}

} // namespace

// Returns a copy taken under the lock, so callers can iterate while the service keeps publishing.
std::vector<MatterEvent> Rig::events() {
    std::lock_guard lock(mutex);
    return published;
}

// `count` is a total since the subscription began, not a number of new events.
bool Rig::wait_for_events(size_t count, uint32_t timeout) {
    return intercom_test::wait_until([&] { return events().size() >= count; }, timeout);
}

// Order matters: the model is registered with the co-processor through `prepare` before the link
// starts. The service thread starts only once the link is ready. The subscription holds &rig, so
// it is removed before rig leaves scope. The model directory is removed only after the link is
// torn down.
void run_with_matter(const std::function<void(Rig& rig)>& body, const MatterOptions& options) {
    const auto dir = next_model_dir();
    coproc::MatterService model(dir, [](const std::string&) {});
    model.set_commissioning_outcome(options.outcome);
    intercom_test::LinkOptions link_options;
    link_options.device = options.device;
    link_options.prepare = [&](coproc::Coprocessor& coprocessor) { coprocessor.add_service(&model); };
    intercom_test::run_with_link(
        [&](intercom_test::Link& link) {
            ASSERT_TRUE(intercom_test::wait_ready(link));
            KivoThread* thread = kivo_thread_alloc_service("MatterSrv", kMatterStack, matter_srv, nullptr);
            kivo_thread_set_appid(thread, "matter");
            kivo_thread_start(thread);

            auto* matter = static_cast<MatterSrv*>(kivo_record_open(RECORD_MATTER));
            // The two empty braces initialise the mutex and the published list.
            Rig rig{matter, model, link.coproc, {}, {}};
            KivoPubSubSubscription* subscription =
                kivo_pubsub_subscribe(matter_get_pubsub(matter), record_event, &rig);
            body(rig);
            kivo_pubsub_unsubscribe(matter_get_pubsub(matter), subscription);
            kivo_record_close(RECORD_MATTER);
        },
        link_options);
    std::filesystem::remove_all(dir);
}

} // namespace matter_test
