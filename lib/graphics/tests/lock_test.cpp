// SPDX-License-Identifier: Apache-2.0
// The library lock with a time-out, on the kernel's virtual clock.
#include "graphics_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

using gfx_test::run;

namespace {

TEST(GfxLock, Timeout_GivesUpAfterTheTicksWhileHeldAndTakesAFreeLockAtOnce) {
    run([] {
        // The lock is normal, not recursive: a second take by its holder waits like anyone else's.
        gfx_lock();
        uint32_t start = kivo_get_tick();
        EXPECT_FALSE(gfx_lock_timeout(16));
        EXPECT_EQ(kivo_get_tick() - start, 16u);
        start = kivo_get_tick();
        EXPECT_FALSE(gfx_lock_timeout(0));
        EXPECT_EQ(kivo_get_tick() - start, 0u);
        gfx_unlock();

        start = kivo_get_tick();
        ASSERT_TRUE(gfx_lock_timeout(16));
        EXPECT_EQ(kivo_get_tick() - start, 0u);
        gfx_unlock();
        ASSERT_TRUE(gfx_lock_timeout(0));
        gfx_unlock();
    });
}

} // namespace
