// SPDX-License-Identifier: Apache-2.0
#include "capture.h"
#include "matter_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using coproc::MatterService;
using Bytes = std::vector<uint8_t>;

// Builds a frame of kFrameSize bytes with type at byte 0, value at byte 1 and zeros after.
Bytes frame(uint8_t type, uint8_t value = 0) {
    Bytes bytes(MatterService::kFrameSize, 0);
    bytes[0] = type;
    bytes[1] = value;
    return bytes;
}

class MatterServiceTest : public testing::Test {
  protected:
    // m_dir is a per-process folder under the system temp path. It is cleared before and after
    // each test, so no saved switch state leaks between tests.
    void SetUp() override { std::filesystem::remove_all(m_dir); }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::unique_ptr<MatterService> make() {
        auto service = std::make_unique<MatterService>(m_dir, m_log.fn());
        service->attach(m_capture.fn());
        return service;
    }
    static void feed(MatterService& service, const Bytes& bytes) {
        service.on_frame(bytes.data(), bytes.size());
    }

    std::filesystem::path m_dir =
        std::filesystem::temp_directory_path() / ("vorn_matter_model_" + std::to_string(getpid()));
    coproc_test::Capture m_capture;
    coproc_test::LogCapture m_log;
};

TEST_F(MatterServiceTest, SwitchStateSurvivesARestart) {
    {
        auto service = make();
        EXPECT_FALSE(service->switch_state());
        // A type-0 frame with value 1 turns the switch on.
        feed(*service, frame(0, 1));
        EXPECT_TRUE(service->switch_state());
    }
    {
        auto service = make();
        // A new instance on the same folder reads back the saved on state.
        EXPECT_TRUE(service->switch_state());
        ASSERT_TRUE(service->toggle_switch());
        // Toggling sends a type-0 frame with the new value, 0.
        EXPECT_EQ(m_capture.sent().back().data, frame(0, 0));
    }
    EXPECT_FALSE(make()->switch_state());
}

TEST_F(MatterServiceTest, CommissioningAnswersAndResetForgetsFabrics) {
    auto service = make();
    // A type-3 frame gives four frames: type 5 with value 0, type 4 with the QR code string from
    // byte 1 and the manual code from byte 257, type 5 with value 1, and type 6 with value 1.
    feed(*service, frame(3));
    const auto sent = m_capture.take();
    ASSERT_EQ(sent.size(), 4U);
    EXPECT_EQ(sent[0].data, frame(5, 0));
    EXPECT_EQ(sent[1].data[0], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[1].data.data()) + 1), MatterService::kQrCode);
    const std::string manual(reinterpret_cast<const char*>(sent[1].data.data()) + 1 + 256);
    EXPECT_EQ(manual.size(), 11U);
    EXPECT_EQ(manual.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(sent[2].data, frame(5, 1));
    EXPECT_EQ(sent[3].data, frame(6, 1));
    EXPECT_EQ(service->fabric_count(), 1);

    // A type-2 frame clears the fabrics and reports type 6 with value 0.
    feed(*service, frame(2));
    EXPECT_EQ(m_capture.take().back().data, frame(6, 0));
    EXPECT_EQ(service->fabric_count(), 0);

    // With the outcome set to Failed, commissioning sends three frames: the last is type 5 with
    // value 2, and no fabric is added.
    service->set_commissioning_outcome(MatterService::Outcome::Failed);
    feed(*service, frame(3));
    const auto failed = m_capture.take();
    ASSERT_EQ(failed.size(), 3U);
    EXPECT_EQ(failed[2].data, frame(5, 2));
    EXPECT_EQ(service->fabric_count(), 0);
}

TEST_F(MatterServiceTest, FramesOfAnotherSizeOrTypeAreDropped) {
    auto service = make();
    // Two wrong sizes, types 4, 6 and 7, and a type-1 frame with value 4 are each refused and
    // counted once.
    const Bytes bad[] = {Bytes(283, 0), Bytes(285, 0), frame(4), frame(6), frame(7), frame(1, 4)};
    for (const Bytes& bytes : bad) {
        feed(*service, bytes);
    }
    EXPECT_EQ(service->rejected_count(), std::size(bad));
    EXPECT_TRUE(m_capture.sent().empty());
    EXPECT_FALSE(service->switch_state());
}

} // namespace
