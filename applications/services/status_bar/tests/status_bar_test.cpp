// SPDX-License-Identifier: Apache-2.0
// The indicator column over live power, audio and GUI services; the test plays the Wi-Fi service's state
// cell (the service itself is not built yet).

#include "status_bar_i.h"

#include "applications_entries.h"
#include "kivo_hal_sai.h"

#include "core/event_loop.h"
#include "core/memmgr.h"
#include "core/record.h"
#include "core/state.h"
#include "core/thread.h"

#include "graphics/bar.h"
#include "graphics/label.h"

#include <audio_output.h>
#include <charger_model.h>
#include <gui_service_test_fixture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

// Defined here with one state cell holding a WifiInfo; status_bar_alloc reaches the cell through
// wifi_get_state.
struct Wifi {
    KivoState* state; // WifiInfo
};

KivoState* wifi_get_state(Wifi* wifi) {
    return wifi->state;
}

namespace {

using host_test::wait_until;

// Stack sizes of the audio service thread and the status bar thread started in run.
constexpr uint32_t kAudioStack = 2048;
constexpr uint32_t kStatusBarStack = 2048;

// The pieces a test body needs: the GUI fixture, the running status bar, the Wifi record the test
// writes, and the opened audio record.
struct Rig {
    gui_service_test::Rig& gui;
    StatusBar* status_bar;
    Wifi* wifi;
    Audio* audio;

    // Changes the cell's state under acquire and release, then calls gui.settle() so the change
    // has time to reach the widgets before the caller reads them.
    void set_wifi(WifiState state) {
        auto* info = static_cast<WifiInfo*>(kivo_state_acquire(wifi->state));
        info->state = state;
        kivo_state_release(wifi->state);
        gui.settle();
    }

    // Reads the widgets under the GUI lock.
    template <typename F>
    auto read(F f) {
        // The lock is held only while f runs, so the status bar's thread cannot change the widgets
        // during the read.
        gui_lock(gui.gui);
        auto value = f(*status_bar);
        gui_unlock(gui.gui);
        return value;
    }

    bool visible(Widget* widget) {
        return read([&](StatusBar&) { return widget_is_visible(widget); });
    }
    std::string battery_text() {
        return read(
            [](StatusBar& s) { return std::string(gfx_label_get_text(s.battery_status_indicator->label)); });
    }
};

// Hands the StatusBar from its thread to the test thread; it is atomic because the test polls it
// while the service thread stores it.
struct Slot {
    std::atomic<StatusBar*> status_bar{nullptr};
};

// Like status_bar_srv, but it publishes through Slot instead of creating the record, and it frees
// the bar once the loop stops, so each test tears it down.
int32_t status_bar_test_srv(void* context) {
    StatusBar* status_bar = status_bar_alloc();
    static_cast<Slot*>(context)->status_bar.store(status_bar);
    kivo_event_loop_run(status_bar->event_loop);
    status_bar_free(status_bar);
    return 0;
}

// Order matters: the audio output is powered, the GUI fixture runs, then the audio service starts
// and the Wifi record is created. before_start runs next, before the status bar exists, so it can
// set conditions the bar can only find by reading. Then the bar's thread starts and the body runs
// against it.
void run(const std::function<void(Rig&)>& body, const std::function<void()>& before_start = {}) {
    host::audio_output().power_on();
    gui_service_test::run_with_gui([&](gui_service_test::Rig& gui) {
        kivo_hal_sai_init();
        KivoThread* audio_thread = kivo_thread_alloc_service("AudioSrv", kAudioStack, audio_srv, nullptr);
        kivo_thread_set_appid(audio_thread, "audio");
        kivo_thread_start(audio_thread);
        auto* audio = static_cast<Audio*>(kivo_record_open(RECORD_AUDIO));

        auto* wifi = static_cast<Wifi*>(kivo_malloc(sizeof(Wifi)));
        wifi->state = kivo_state_alloc(sizeof(WifiInfo));
        kivo_record_create(RECORD_WIFI, wifi);
        if (before_start) {
            before_start();
        }

        Slot slot;
        KivoThread* thread =
            kivo_thread_alloc_ex("StatusBarSrv", kStatusBarStack, status_bar_test_srv, &slot);
        kivo_thread_set_appid(thread, "status_bar");
        kivo_thread_start(thread);
        // The status bar is handed over only after status_bar_alloc has returned, so the column
        // exists when this wait ends.
        ASSERT_TRUE(wait_until([&] { return slot.status_bar.load() != nullptr; }));
        gui.settle();
        Rig rig{gui, slot.status_bar.load(), wifi, audio};
        body(rig);
        // Stopping the loop lets status_bar_test_srv leave kivo_event_loop_run and free the bar;
        // the join waits for that.
        kivo_event_loop_stop(rig.status_bar->event_loop);
        kivo_thread_join(thread);
        kivo_thread_free(thread);
        kivo_record_close(RECORD_AUDIO);
    });
}

void set_usb(bool present) {
    // Only present changes between calls; the voltage stays 5000 mV and the current 0 mA.
    host::charger().set_usb({.present = present, .voltage_mv = 5000, .current_ma = 0});
}

// Checks the start state, which comes from reading the services, not from notifications.
// before_start plugs in USB and waits for power to see it before the bar starts, so USB shows only
// because status_bar_alloc read it. It also adds a widget to the System root first, which the
// column must go under.
TEST(StatusBar, StartsWithWhatTheServicesReport) {
    run(
        [](Rig& rig) {
            StatusBar& s = *rig.status_bar;
            EXPECT_TRUE(rig.visible(ble_status_indicator_get_base(s.ble_status_indicator)));
            // Unknown: no Wi-Fi symbol, and the others keep their places.
            EXPECT_FALSE(rig.visible(wifi_status_indicator_get_base(s.wifi_status_indicator)));
            EXPECT_TRUE(rig.visible(audio_status_indicator_get_base(s.audio_status_indicator)));
            EXPECT_TRUE(rig.visible(usb_status_indicator_get_base(s.usb_status_indicator)));
            EXPECT_TRUE(rig.visible(battery_status_indicator_get_base(s.battery_status_indicator)));
            EXPECT_FALSE(rig.visible(image_get_base(s.battery_status_indicator->error)));
            PowerInfo info = {};
            power_get_info(rig.status_bar->power, &info);
            // The start-up text is the raw info.charge, not shown_charge, matching what
            // build_column sets.
            EXPECT_EQ(rig.battery_text(), std::to_string(info.charge));
            EXPECT_EQ(
                rig.read([](StatusBar& bar) { return gfx_bar_get_value(bar.battery_status_indicator->bar); }),
                info.charge);
            const auto y = [&](Widget* w) {
                return rig.read([&](StatusBar&) { return gfx_obj_get_y(widget_get_obj(w)); });
            };
            EXPECT_LT(y(ble_status_indicator_get_base(s.ble_status_indicator)),
                      y(audio_status_indicator_get_base(s.audio_status_indicator)));
            EXPECT_LT(y(audio_status_indicator_get_base(s.audio_status_indicator)),
                      y(usb_status_indicator_get_base(s.usb_status_indicator)));
            // A full-screen overlay that was up before the column stays above it.
            EXPECT_EQ(rig.read([](StatusBar& bar) {
                return gfx_obj_get_index(widget_get_obj(flex_layout_get_base(bar.layout)));
            }),
                      0U);
        },
        // Plugged in and announced before the status bar started: only reading finds it.
        [] {
            Gui* gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
            gui_lock(gui);
            (void)widget_alloc(
                gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdSystem), GuiDisplayIdBack));
            gui_unlock(gui);
            kivo_record_close(RECORD_GUI);
            set_usb(true);
            auto* power = static_cast<Power*>(kivo_record_open(RECORD_POWER));
            EXPECT_TRUE(wait_until([&] { return power_is_usb_connected(power); }, 3000));
            kivo_record_close(RECORD_POWER);
        });
}

// The table covers all six WifiState values. Each goes through the cell, the queue and
// status_bar_wifi_indicator_state. Unknown comes last, so the widget ends hidden, and the << part
// adds the state's number to a failure message.
TEST(StatusBar, WifiStatesMapToFourPictures) {
    struct Case {
        WifiState state;
        WifiStatusIndicatorState shown;
    };
    const Case cases[] = {
        {WifiStateDisconnected, WifiStatusIndicatorStateDisconnected},
        {WifiStateConnecting, WifiStatusIndicatorStateConnecting},
        {WifiStateConnected, WifiStatusIndicatorStateConnected},
        {WifiStateReconnecting, WifiStatusIndicatorStateConnecting},
        {WifiStateDisconnecting, WifiStatusIndicatorStateConnecting},
        {WifiStateUnknown, WifiStatusIndicatorStateUnknown},
    };
    run([&](Rig& rig) {
        Widget* widget = wifi_status_indicator_get_base(rig.status_bar->wifi_status_indicator);
        for (const Case& c : cases) {
            rig.set_wifi(c.state);
            EXPECT_EQ(rig.read([](StatusBar& s) {
                return wifi_status_indicator_get_state(s.wifi_status_indicator);
            }),
                      c.shown)
                << static_cast<int>(c.state);
            EXPECT_EQ(rig.visible(widget), c.shown != WifiStatusIndicatorStateUnknown)
                << static_cast<int>(c.state);
        }
    });
}

// 0.01 is a small positive volume and must already show sound on. The final 0 checks the change
// back from on to off.
TEST(StatusBar, SoundSymbolFollowsTheVolume) {
    run([](Rig& rig) {
        AudioStatusIndicator* audio = rig.status_bar->audio_status_indicator;
        for (const float volume : {0.0f, 0.01f, 1.0f, 0.0f}) {
            audio_set_volume(rig.audio, volume);
            rig.gui.settle();
            EXPECT_EQ(rig.visible(image_get_base(audio->sound_on)), volume > 0.0f) << volume;
            EXPECT_EQ(rig.visible(image_get_base(audio->sound_off)), volume == 0.0f) << volume;
        }
    });
}

// This rig plugs nothing in, so the symbol starts hidden. The checks poll with wait_until because
// the change reaches the bar through the power service's events.
TEST(StatusBar, UsbSymbolShowsWhilePluggedIn) {
    run([](Rig& rig) {
        Widget* usb = usb_status_indicator_get_base(rig.status_bar->usb_status_indicator);
        EXPECT_FALSE(rig.visible(usb));
        set_usb(true);
        EXPECT_TRUE(wait_until([&] { return rig.visible(usb); }, 3000));
        set_usb(false);
        EXPECT_TRUE(wait_until([&] { return !rig.visible(usb); }, 3000));
    });
}

// A charger that reports the charge complete while the estimate is below 100: the next update shows 100.
TEST(StatusBar, FullChargeShows100) {
    // With the charge state Done, USB present and the battery at 4000 mV, the test asserts the
    // estimate stays below 100 while is_full_charged is set. "100" can then come only from
    // shown_charge, and the bar must match it.
    run([](Rig& rig) {
        BatteryStatusIndicator* battery = rig.status_bar->battery_status_indicator;
        host::charger().set_charge_state(host::ChargerModel::ChargeState::Done);
        set_usb(true);
        host::ChargerModel::Battery cell = host::charger().battery();
        cell.voltage_mv = 4000;
        host::charger().set_battery(cell);
        ASSERT_TRUE(wait_until([&] { return rig.battery_text() == "100"; }, 10000));
        PowerInfo info = {};
        power_get_info(rig.status_bar->power, &info);
        EXPECT_LT(info.charge, 100);
        EXPECT_TRUE(info.is_full_charged);
        EXPECT_EQ(rig.read([&](StatusBar&) { return gfx_bar_get_value(battery->bar); }), 100);
    });
}

// attempt builds a fresh GUI for each death case and runs change with the lock held. The expected
// texts must match the kivo_check messages of the two setters.
TEST(StatusBarIndicatorsDeathTest, OutOfRangeValuesAreFatal) {
    const auto attempt = [](auto change) {
        gui_service_test::run_with_gui([&](gui_service_test::Rig& rig) {
            gui_lock(rig.gui);
            Widget* root =
                gui_layer_get_root_widget(gui_get_layer(rig.gui, GuiLayerIdSystem), GuiDisplayIdBack);
            change(root);
            gui_unlock(rig.gui);
        });
    };
    EXPECT_DEATH(attempt([](Widget* root) {
                     battery_status_indicator_set_charge_amount(battery_status_indicator_alloc(root), 101);
                 }),
                 "Battery indicator: charge above 100");
    EXPECT_DEATH(attempt([](Widget* root) {
                     wifi_status_indicator_set_state(wifi_status_indicator_alloc(root),
                                                     static_cast<WifiStatusIndicatorState>(4));
                 }),
                 "Wi-Fi indicator: state out of range");
}

} // namespace
