// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/memmgr.h"
#include "core/memmgr_host.h"
#include "host/heap_region.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

// Every case starts from a new, small heap; the next allocation sets it up from a fresh region.
class HeapTest : public testing::Test {
  protected:
    static constexpr size_t kRegionSize = 4096;

    void SetUp() override { use_region(kRegionSize); }
    void TearDown() override {
        memmgr_reset();
        host::heap_region_set_size(host::kDeviceHeapSize);
    }

    static void use_region(size_t size) {
        host::heap_region_set_size(size);
        memmgr_reset();
    }

    static uint8_t* bytes(void* ptr) { return static_cast<uint8_t*>(ptr); }
};
