// SPDX-License-Identifier: Apache-2.0
// The USB Power Delivery sink against the source model, started by the service's first charging tick.

#include "power_test_fixture.h"

#include <gtest/gtest.h>

namespace power_test {
namespace {

using Pdo = host::UsbPdSource::Pdo;
using Source = host::UsbPdSource;

// USB at 5000 and 450, a charging battery and fast charging: the charge state that lets the
// service's tick start USB PD.
Options charging_on_usb() {
    Options options;
    options.usb = {true, 5000, 450};
    options.battery.current_ma = 800;
    options.charge_state = host::ChargerModel::ChargeState::Fast;
    return options;
}

// Counts occurrences of needle, overlapping ones included, because the search resumes one
// character after each match; for example, "aa" occurs twice in "aaa".
size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The struct is zeroed first, so fields the service leaves unset compare as 0.
PowerPdInfo pd_info(Device& device) {
    PowerPdInfo info = {};
    power_get_pd_info(device.power, &info);
    return info;
}

// With a single 5 V object, the sink asks once for position 1 at that object's full 3000 mA and
// sends one Hard Reset of its own.
TEST(PowerUsbPd, FiveVoltsOnly_StaysAtFiveVolts) {
    run_with_power(
        [](Device& device) {
            host::usb_pd_source().attach(3, {Source::fixed(5000, 3000)});
            run_seconds(3);
            const auto requests = host::usb_pd_source().requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].position, 1);
            EXPECT_FALSE(requests[0].pps);
            EXPECT_EQ(requests[0].ma, 3000u);
            EXPECT_TRUE(requests[0].accepted);
            EXPECT_EQ(host::usb_pd_source().hard_resets_from_sink(), 1u);
            const PowerPdInfo info = pd_info(device);
            EXPECT_EQ(info.voltage_set, 5000u);
            EXPECT_EQ(info.current_max, 3000u);
            EXPECT_EQ(info.cap_id, 1);
            EXPECT_EQ(info.cap_number, 1);
            EXPECT_EQ(info.cc_line, 1);
            EXPECT_EQ(info.passive_mode_current, 3000u);
            // 3000 mA appears in register 0x06 as 300, which is the limit divided by 10.
            EXPECT_EQ(host::charger().reg16(0x06), 300); // the contract's current is the input limit
        },
        charging_on_usb());
    // The device log is checked after run_with_power returns, once the device has stopped.
    EXPECT_NE(host_test::device_log().find("Initializing USB PD"), std::string::npos);
    EXPECT_NE(host_test::device_log().find("[1] fixed 5.000V 3.000A"), std::string::npos);
}

TEST(PowerUsbPd, FiveAndNine_AsksForNineAfterFive) {
    run_with_power(
        [](Device& device) {
            // The sink first takes 5 V and then asks for the 9 V object, so two requests are made.
            // Here the passive current reads 1500, where the other tests that pass 3 as the first
            // attach argument read 3000.
            host::usb_pd_source().attach(2, {Source::fixed(5000, 3000), Source::fixed(9000, 2000)}, 2);
            run_seconds(3);
            const auto requests = host::usb_pd_source().requests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[0].position, 1);
            EXPECT_EQ(requests[1].position, 2);
            EXPECT_EQ(requests[1].mv, 9000u);
            EXPECT_EQ(requests[1].ma, 2000u);
            const PowerPdInfo info = pd_info(device);
            EXPECT_EQ(info.voltage_set, 9000u);
            EXPECT_EQ(info.current_max, 2000u);
            EXPECT_EQ(info.cap_id, 2);
            EXPECT_EQ(info.cc_line, 2);
            EXPECT_EQ(info.passive_mode_current, 1500u);
            // 2000 mA shows in register 0x06 as 200.
            EXPECT_EQ(host::charger().reg16(0x06), 200);
            PowerInfo power = {};
            power_get_info(device.power, &power);
            EXPECT_EQ(power.voltage_usb, 9000.0f); // the charger measures the contract's VBUS
        },
        charging_on_usb());
    const std::string log = host_test::device_log();
    // Each contract is logged exactly once.
    EXPECT_EQ(count(log, "USB PD Mode: 5.000V 3.000A"), 1u);
    EXPECT_EQ(count(log, "USB PD Mode: 9.000V 2.000A"), 1u);
}

// A skipped object (a battery supply) moves the 9 V supply to object position 3 but table place 2: the
// request with current 0 takes that capability's own maximum.
TEST(PowerUsbPd, ZeroCurrent_TakesTheChosenCapabilitysMaximum) {
    run_with_power(
        [](Device& device) {
            host::usb_pd_source().attach(3, {Source::fixed(5000, 3000), Source::battery_supply(5000, 12000),
                                             Source::fixed(9000, 1750)});
            run_seconds(3);
            const auto requests = host::usb_pd_source().requests();
            ASSERT_EQ(requests.size(), 2u);
            // The request names the object's position on the source's list, 3, while the sink's
            // table keeps it at index 1 with pdo_id 3. The battery supply does not count, so
            // cap_number is 2.
            EXPECT_EQ(requests[1].position, 3);
            EXPECT_EQ(requests[1].ma, 1750u);
            EXPECT_TRUE(requests[1].accepted);
            const PowerPdInfo info = pd_info(device);
            EXPECT_EQ(info.cap_number, 2);
            EXPECT_EQ(info.cap[1].pdo_id, 3);
            EXPECT_EQ(info.voltage_set, 9000u);
            EXPECT_EQ(info.current_max, 1750u);
        },
        charging_on_usb());
}

// The PPS object spans 3300 to 11000 mV, and the sink asks for 9000 mV at its 2000 mA. After that,
// the request must be renewed every 10 s.
TEST(PowerUsbPd, Pps_NineVoltsRenewedEveryTenSeconds) {
    run_with_power(
        [](Device& device) {
            host::usb_pd_source().attach(
                3, {Source::fixed(5000, 3000), Source::programmable(3300, 11000, 2000)});
            run_seconds(3);
            auto requests = host::usb_pd_source().requests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_TRUE(requests[1].pps);
            EXPECT_EQ(requests[1].position, 2);
            EXPECT_EQ(requests[1].mv, 9000u);
            EXPECT_EQ(requests[1].ma, 2000u);
            // 35 s after the first PPS request, renewals fall at about +10, +20 and +30 s. That
            // makes 3 more requests, 5 in all.
            run_seconds(35);
            requests = host::usb_pd_source().requests();
            ASSERT_EQ(requests.size(), 5u);
            for (size_t i = 2; i < requests.size(); ++i) {
                EXPECT_TRUE(requests[i].pps);
                EXPECT_EQ(requests[i].mv, 9000u);
                EXPECT_TRUE(requests[i].accepted);
                // Renewed 10 s after the last request (give or take the few ticks of an exchange).
                EXPECT_GE(requests[i].tick - requests[i - 1].tick, 9990u);
                EXPECT_LE(requests[i].tick - requests[i - 1].tick, 10010u);
            }
            const PowerPdInfo info = pd_info(device);
            EXPECT_EQ(info.voltage_set, 9000u);
            EXPECT_EQ(info.cap_id, 2);
        },
        charging_on_usb());
    const std::string log = host_test::device_log();
    EXPECT_EQ(count(log, "USB PD Mode: 9.000V"), 1u); // renewals report nothing
    EXPECT_NE(log.find("Request PPS cap 2"), std::string::npos);
    EXPECT_NE(log.find("[2] PPS 3.300-11.000V 2.000A"), std::string::npos);
}

// The first two Hard Resets from the source are each followed by a fresh 5 V and then 9 V
// negotiation (4, then 6 requests). The third makes the sink stop negotiating and drop to the
// plain Type-C current.
TEST(PowerUsbPd, ThirdHardReset_FallsBackToTypeC) {
    run_with_power(
        [](Device& device) {
            host::usb_pd_source().attach(2, {Source::fixed(5000, 3000), Source::fixed(9000, 3000)});
            run_seconds(3);
            ASSERT_EQ(host::usb_pd_source().requests().size(), 2u);
            for (int i = 0; i < 2; ++i) {
                host::usb_pd_source().send_hard_reset();
                run_seconds(1);
                // Negotiated afresh: 5 V, then 9 V.
                EXPECT_EQ(host::usb_pd_source().requests().size(), 4u + 2u * i);
                EXPECT_EQ(pd_info(device).voltage_set, 9000u);
            }
            host::usb_pd_source().send_hard_reset();
            run_seconds(2);
            // No new request follows the third Hard Reset; the count stays at 6.
            EXPECT_EQ(host::usb_pd_source().requests().size(), 6u);
            const PowerPdInfo info = pd_info(device);
            EXPECT_EQ(info.voltage_set, 5000u);
            EXPECT_EQ(info.current_max, 1500u);
            EXPECT_EQ(info.cap_number, 0);
            EXPECT_EQ(info.cap_id, 0);
            EXPECT_EQ(info.cc_line, 1);
            // The fallback current of 1500 mA shows in register 0x06 as 150.
            EXPECT_EQ(host::charger().reg16(0x06), 150);
            // One more tick, so the charger's USB voltage reading has been taken after the reset.
            run_seconds(1);
            PowerInfo power = {};
            power_get_info(device.power, &power);
            EXPECT_EQ(power.voltage_usb, 5000.0f); // the Hard Reset ended the 9 V contract

            // A new attach enables PD again.
            host::usb_pd_source().detach();
            run_seconds(1);
            EXPECT_EQ(pd_info(device).cc_line, 0);
            EXPECT_EQ(pd_info(device).passive_mode_current, 500u);
            host::usb_pd_source().attach(3, {Source::fixed(5000, 3000), Source::fixed(9000, 3000)});
            run_seconds(2);
            EXPECT_EQ(pd_info(device).voltage_set, 9000u);
        },
        charging_on_usb());
    const std::string log = host_test::device_log();
    EXPECT_EQ(count(log, "HRST"), 3u);
    EXPECT_EQ(count(log, "Fallback to passive mode"), 1u);
}

TEST(PowerUsbPd, SetPdMode_RequestsOfferedVoltageOnly) {
    run_with_power(
        [](Device& device) {
            host::usb_pd_source().attach(3, {Source::fixed(5000, 3000), Source::fixed(9000, 3000)});
            run_seconds(3);
            // Asking for 5 V makes the sink request position 1, and the service then asks again
            // for the highest object, position 2. The contract ends at 9 V, not 5 V.
            power_set_pd_mode(device.power, 5000);
            run_seconds(1);
            // 5 V again with more than one capability: the service asks for 9 V once more.
            auto requests = host::usb_pd_source().requests();
            ASSERT_EQ(requests.size(), 4u);
            EXPECT_EQ(requests[2].position, 1);
            EXPECT_EQ(requests[3].position, 2);
            EXPECT_EQ(pd_info(device).voltage_set, 9000u);
            const size_t before = host::usb_pd_source().requests().size();
            // No offered object has 20000 mV, so no request is sent and the 9 V contract remains.
            power_set_pd_mode(device.power, 20000); // not offered: dropped, the contract stays
            run_seconds(1);
            EXPECT_EQ(host::usb_pd_source().requests().size(), before);
            EXPECT_EQ(pd_info(device).voltage_set, 9000u);
        },
        charging_on_usb());
}

// While the charger is precharging, USB PD is never started, so voltage_set stays 0. Once the
// state changes to taper, it starts within 2 s.
TEST(PowerUsbPd, NotStarted_BeforeFastCharging) {
    Options options = charging_on_usb();
    options.charge_state = host::ChargerModel::ChargeState::Pre;
    run_with_power(
        [](Device& device) {
            host::usb_pd_source().attach(3, {Source::fixed(5000, 3000), Source::fixed(9000, 3000)});
            run_seconds(3);
            EXPECT_TRUE(host::usb_pd_source().requests().empty());
            EXPECT_EQ(pd_info(device).voltage_set, 0u);
            host::charger().set_charge_state(host::ChargerModel::ChargeState::Taper);
            run_seconds(2);
            EXPECT_EQ(pd_info(device).voltage_set, 9000u);
        },
        options);
}

// One message the source sends after the first contract, and the single reply the sink must give
// to it.
struct AnswerCase {
    const char* name;
    uint8_t revision; // of the source's headers
    uint16_t type;
    std::vector<uint32_t> objects;
    bool extended;
    // The expected reply; its revision is checked against the revision field above, not taken from
    // here.
    Source::SinkMessage answer;
    // A log substring the message must produce. When null, no "Unsupported" line may appear at
    // all.
    const char* warning; // or null
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class PowerUsbPdAnswer : public testing::TestWithParam<AnswerCase> {};

// The sink answers what it gets besides capabilities and the replies to its requests, in the source's
// revision, and acknowledges every message with a GoodCRC that carries the message's own ID.
TEST_P(PowerUsbPdAnswer, SinkAnswersTheSourcesMessage) {
    // The revision is set before attach, so all source headers use it.
    const AnswerCase& c = GetParam();
    // The replies are copied out of the body and checked after run_with_power returns, when the
    // device log is complete.
    std::vector<Source::SinkMessage> answers;
    run_with_power(
        [&](Device&) {
            host::usb_pd_source().set_revision(c.revision);
            host::usb_pd_source().attach(3, {Source::fixed(5000, 3000)});
            run_seconds(2);
            // Waits until the single 5 V contract is made and no other sink message has been sent,
            // so the one reply counted below answers the sent message alone.
            ASSERT_EQ(host::usb_pd_source().requests().size(), 1u);
            ASSERT_TRUE(host::usb_pd_source().sink_messages().empty());
            host::usb_pd_source().send(c.type, c.objects, c.extended);
            run_seconds(1);
            answers = host::usb_pd_source().sink_messages();
            EXPECT_EQ(host::usb_pd_source().goodcrc_id_errors(), 0u);
        },
        charging_on_usb());
    // Exactly one reply, sent in the same revision as the source's own headers.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].type, c.answer.type);
    EXPECT_EQ(answers[0].data, c.answer.data);
    EXPECT_EQ(answers[0].objects, c.answer.objects);
    EXPECT_EQ(answers[0].revision, c.revision);
    const std::string log = host_test::device_log();
    if (c.warning != nullptr) {
        EXPECT_NE(log.find(c.warning), std::string::npos) << c.warning;
    } else {
        EXPECT_EQ(log.find("Unsupported"), std::string::npos);
    }
}

// An expected control reply: only the type is set, and every other field keeps its default.
Source::SinkMessage control(uint16_t type) {
    Source::SinkMessage message;
    message.type = type;
    return message;
}

// The Sink_Capabilities data message the sink must answer with, carrying two data objects.
Source::SinkMessage sink_capabilities() {
    Source::SinkMessage message;
    message.type = Source::kDataSinkCapabilities;
    message.data = true;
    message.objects = {0x0401912C, 0x0402D12C};
    return message;
}

// GetSinkCap gets the sink capabilities at both revisions. Unsupported control, data and extended
// messages get Not_Supported at revision 2 but Reject at revision 1, and each logs its own
// warning. Each test is named after its case's name.
INSTANTIATE_TEST_SUITE_P(
    , PowerUsbPdAnswer,
    testing::Values(
        AnswerCase{"GetSinkCap", 2, Source::kControlGetSinkCap, {}, false, sink_capabilities(), nullptr},
        AnswerCase{"GetSinkCap_Pd20", 1, Source::kControlGetSinkCap, {}, false, sink_capabilities(), nullptr},
        AnswerCase{"UnsupportedControl_NotSupported",
                   2,
                   Source::kControlGetSourceCap,
                   {},
                   false,
                   control(Source::kControlNotSupported),
                   "Unsupported control msg 7"},
        AnswerCase{"UnsupportedControl_Pd20_Reject",
                   1,
                   Source::kControlGetSourceCap,
                   {},
                   false,
                   control(Source::kControlReject),
                   "Unsupported control msg 7"},
        AnswerCase{"UnsupportedData_NotSupported",
                   2,
                   Source::kDataVendorDefined,
                   {0xFF008001},
                   false,
                   control(Source::kControlNotSupported),
                   "Unsupported data msg 15"},
        AnswerCase{"Extended_NotSupported",
                   2,
                   Source::kDataBist,
                   {0x00000002},
                   true,
                   control(Source::kControlNotSupported),
                   "Unsupported ext msg 3"}),
    [](const testing::TestParamInfo<AnswerCase>& param_info) { return param_info.param.name; });

} // namespace
} // namespace power_test
