// SPDX-License-Identifier: Apache-2.0
// The status bar service: follows the power, audio and Wi-Fi services and keeps the indicator column of the
// back display up to date. Notifications arrive in the publishers' threads and only set a custom bit or
// queue an event; every widget change happens here, under the GUI lock, and a burst of updates collapses
// into one refresh.

#include "status_bar_i.h"

#include "applications_entries.h"

#include "core/check.h"
#include "core/memmgr.h"
#include "core/record.h"

namespace {

// The column is exactly as wide as the GUI reserves for the back status bar.
constexpr GfxCoord kColumnWidth = GUI_BACK_STATUS_BAR_WIDTH;
constexpr GfxCoord kColumnPadTop = 2;
constexpr GfxCoord kColumnPadBottom = 1;
constexpr GfxCoord kColumnSpacing = 3;
constexpr uint8_t kFullCharge = 100;

// Wi-Fi service threads, under the cell's lock.
void wifi_state_callback(const void* item, void* context) {
    // Only the state is copied into the event, and the queue carries it to the loop thread. With
    // KivoWaitForever a full queue blocks the Wi-Fi thread until queue_callback drains it; any
    // other failed put is fatal.
    auto* status_bar = static_cast<StatusBar*>(context);
    StatusBarEvent event = {};
    event.type = StatusBarEventTypeWifi;
    event.wifi.state = static_cast<const WifiInfo*>(item)->state;
    kivo_check(kivo_message_queue_put(status_bar->event_queue, &event, KivoWaitForever) == KivoStatusOk);
}

// Power service thread.
void power_event_callback(const void* message, void* context) {
    // Each power event type sets its own custom-event bit. A bit that is already pending stays
    // set, so several updates before the loop wakes give one refresh; other event types are
    // ignored.
    auto* status_bar = static_cast<StatusBar*>(context);
    switch (static_cast<const PowerEvent*>(message)->type) {
    case PowerEventChargingStateUpdate:
        kivo_event_loop_set_custom_event(status_bar->event_loop, StatusBarUpdateEventPowerChargingState);
        break;
    case PowerEventChargeAmountUpdate:
        kivo_event_loop_set_custom_event(status_bar->event_loop, StatusBarUpdateEventPowerChargeAmount);
        break;
    case PowerEventUsbConnectionStateUpdate:
        kivo_event_loop_set_custom_event(status_bar->event_loop, StatusBarUpdateEventUsbConnectionState);
        break;
    default:
        break;
    }
}

// Audio service thread.
void audio_event_callback(const void* message, void* context) {
    // Only volume updates set a bit; other audio events are ignored.
    if (static_cast<const AudioEvent*>(message)->type == AudioEventVolumeUpdate) {
        kivo_event_loop_set_custom_event(static_cast<StatusBar*>(context)->event_loop,
                                         StatusBarUpdateEventAudioVolume);
    }
}

// Drains the queue without waiting (timeout 0) until it is empty, taking the GUI lock for each
// event. Every queued Wi-Fi state is applied in order, so the last one stays on screen.
void queue_callback(void* object, void* context) {
    (void)object;
    auto* status_bar = static_cast<StatusBar*>(context);
    StatusBarEvent event = {};
    while (kivo_message_queue_get(status_bar->event_queue, &event, 0) == KivoStatusOk) {
        if (event.type == StatusBarEventTypeWifi) {
            gui_lock(status_bar->gui);
            wifi_status_indicator_set_state(status_bar->wifi_status_indicator,
                                            status_bar_wifi_indicator_state(event.wifi.state));
            gui_unlock(status_bar->gui);
        }
    }
}

// The full-charge flag overrides the estimate: charge 97 with is_full_charged set shows 100, and
// charge 97 without it shows 97.
uint8_t shown_charge(const PowerInfo& info) {
    return info.is_full_charged ? kFullCharge : info.charge;
}

// events can hold several bits, and a value is fetched only when its bit is set. For example
// events 6 (charge amount 2 and volume 4) reads the power info and the volume but not USB. The
// charging state and the charge amount share one power_get_info call.
void custom_event_callback(uint32_t events, void* context) {
    auto* status_bar = static_cast<StatusBar*>(context);
    // The answers come from other threads: ask before taking the GUI lock.
    PowerInfo info = {};
    float volume = 0.0f;
    bool usb_connected = false;
    if ((events & StatusBarUpdateEventAnyPower) != 0) {
        power_get_info(status_bar->power, &info);
    }
    if ((events & StatusBarUpdateEventAudioVolume) != 0) {
        volume = audio_get_volume(status_bar->audio);
    }
    if ((events & StatusBarUpdateEventUsbConnectionState) != 0) {
        usb_connected = power_is_usb_connected(status_bar->power);
    }
    // One lock for every change of this turn, so they appear together.
    gui_lock(status_bar->gui);
    if ((events & StatusBarUpdateEventPowerChargingState) != 0) {
        battery_status_indicator_set_charging_state(status_bar->battery_status_indicator, info.is_charging);
    }
    if ((events & StatusBarUpdateEventPowerChargeAmount) != 0) {
        battery_status_indicator_set_charge_amount(status_bar->battery_status_indicator, shown_charge(info));
    }
    if ((events & StatusBarUpdateEventUsbConnectionState) != 0) {
        usb_status_indicator_set_connection_state(status_bar->usb_status_indicator, usb_connected);
    }
    if ((events & StatusBarUpdateEventAudioVolume) != 0) {
        audio_status_indicator_set_volume(status_bar->audio_status_indicator, volume);
    }
    gui_unlock(status_bar->gui);
}

// The caller holds the GUI lock. The column is placed on the System layer root of the back
// display, at the right edge, with fixed width. Creation order sets the top-to-bottom order of the
// flex column: BLE, Wi-Fi, sound, USB. The Wi-Fi indicator gets no value here; its state comes
// through the cell subscription.
void build_column(StatusBar* status_bar, const PowerInfo& info, bool usb_connected, float volume) {
    Widget* root =
        gui_layer_get_root_widget(gui_get_layer(status_bar->gui, GuiLayerIdSystem), GuiDisplayIdBack);
    status_bar->layout = flex_layout_alloc(root, FlexLayoutTypeColumn);
    Widget* column = flex_layout_get_base(status_bar->layout);
    widget_set_align(column, AlignRightMid);
    widget_set_width(column, kColumnWidth);
    widget_set_padding(column, 0, 0, kColumnPadTop, kColumnPadBottom);
    flex_layout_set_spacing(status_bar->layout, kColumnSpacing);
    // Under whatever already covers the System layer (a full-screen warning shown at boot).
    gfx_obj_move_background(widget_get_obj(column));

    status_bar->ble_status_indicator = ble_status_indicator_alloc(column);
    status_bar->wifi_status_indicator = wifi_status_indicator_alloc(column);
    status_bar->audio_status_indicator = audio_status_indicator_alloc(column);
    audio_status_indicator_set_volume(status_bar->audio_status_indicator, volume);
    status_bar->usb_status_indicator = usb_status_indicator_alloc(column);
    usb_status_indicator_set_connection_state(status_bar->usb_status_indicator, usb_connected);
    status_bar->battery_status_indicator = battery_status_indicator_alloc(column);
    Widget* battery = battery_status_indicator_get_base(status_bar->battery_status_indicator);
    // Taken out of the flex flow and pinned to the bottom middle, so the battery does not take a
    // slot after USB.
    widget_set_ignore_layout(battery, true);
    widget_set_align(battery, AlignBottomMid);
    battery_status_indicator_set_error_state(status_bar->battery_status_indicator, false);
    battery_status_indicator_set_charging_state(status_bar->battery_status_indicator, info.is_charging);
    // The raw figure at start; the full-charge rule applies from the first update on.
    battery_status_indicator_set_charge_amount(status_bar->battery_status_indicator, info.charge);
}

} // namespace

// The three transitional states all show as Connecting, for example WifiStateReconnecting gives
// WifiStatusIndicatorStateConnecting. Any other value crashes, so each new WifiState needs a case
// here.
WifiStatusIndicatorState status_bar_wifi_indicator_state(WifiState state) {
    switch (state) {
    case WifiStateUnknown:
        return WifiStatusIndicatorStateUnknown;
    case WifiStateDisconnected:
        return WifiStatusIndicatorStateDisconnected;
    case WifiStateConnected:
        return WifiStatusIndicatorStateConnected;
    case WifiStateConnecting:
    case WifiStateDisconnecting:
    case WifiStateReconnecting:
        return WifiStatusIndicatorStateConnecting;
    default:
        kivo_crash("Invalid WifiState value");
    }
}

// The loop, the queue and both loop callbacks are set up before any record is opened, so no
// notification can arrive before there is somewhere to put it. The layout and indicator fields are
// filled only later, by build_column.
StatusBar* status_bar_alloc(void) {
    auto* status_bar = static_cast<StatusBar*>(kivo_malloc(sizeof(StatusBar)));
    status_bar->event_loop = kivo_event_loop_alloc();
    // Holds up to kStatusBarQueueLength (16) Wi-Fi events of sizeof(StatusBarEvent) each.
    status_bar->event_queue = kivo_message_queue_alloc(kStatusBarQueueLength, sizeof(StatusBarEvent));
    kivo_event_loop_set_custom_event_callback(status_bar->event_loop, custom_event_callback, status_bar);
    kivo_event_loop_subscribe_message_queue(status_bar->event_loop, status_bar->event_queue,
                                            KivoEventLoopEventIn, queue_callback, status_bar);
    status_bar->gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
    status_bar->power = static_cast<Power*>(kivo_record_open(RECORD_POWER));
    status_bar->audio = static_cast<Audio*>(kivo_record_open(RECORD_AUDIO));

    // Listen first, then read: a change that lands in between is read and also refreshed by the loop's
    // first turn, where read-then-listen would lose it for good.
    status_bar->power_subscription =
        kivo_pubsub_subscribe(power_get_pubsub(status_bar->power), power_event_callback, status_bar);
    status_bar->audio_subscription =
        kivo_pubsub_subscribe(audio_get_pubsub(status_bar->audio), audio_event_callback, status_bar);
    PowerInfo info = {};
    power_get_info(status_bar->power, &info);
    const bool usb_connected = power_is_usb_connected(status_bar->power);
    const float volume = audio_get_volume(status_bar->audio);

    // Building widgets needs the GUI lock; the values were read before it was taken.
    gui_lock(status_bar->gui);
    build_column(status_bar, info, usb_connected, volume);
    gui_unlock(status_bar->gui);

    // The cell calls back at once with its current state, which the loop's first turn shows.
    status_bar->wifi = static_cast<Wifi*>(kivo_record_open(RECORD_WIFI));
    (void)kivo_state_subscribe(wifi_get_state(status_bar->wifi), wifi_state_callback, status_bar);
    return status_bar;
}

// Teardown runs in reverse. The pub-sub subscriptions go first, so no callback can set bits on a
// loop that is about to be freed. Only the layout is freed, under the lock; the indicators were
// created inside its column. The queue leaves the loop before it is freed, and the custom callback
// is cleared before the loop goes. The Wi-Fi record is closed even though its cell keeps the
// subscriber.
void status_bar_free(StatusBar* status_bar) {
    kivo_check(status_bar);
    kivo_pubsub_unsubscribe(audio_get_pubsub(status_bar->audio), status_bar->audio_subscription);
    kivo_pubsub_unsubscribe(power_get_pubsub(status_bar->power), status_bar->power_subscription);
    gui_lock(status_bar->gui);
    flex_layout_free(status_bar->layout);
    gui_unlock(status_bar->gui);
    kivo_event_loop_unsubscribe(status_bar->event_loop, status_bar->event_queue);
    kivo_event_loop_set_custom_event_callback(status_bar->event_loop, nullptr, nullptr);
    kivo_message_queue_free(status_bar->event_queue);
    kivo_event_loop_free(status_bar->event_loop);
    kivo_record_close(RECORD_WIFI);
    kivo_record_close(RECORD_AUDIO);
    kivo_record_close(RECORD_POWER);
    kivo_record_close(RECORD_GUI);
    kivo_free(status_bar);
}

// The record is created only after status_bar_alloc returns, so anyone who opens "status_bar"
// finds a built column. The loop then runs on this thread; the context is unused.
int32_t status_bar_srv(void* context) {
    (void)context;
    StatusBar* status_bar = status_bar_alloc();
    kivo_record_create(RECORD_STATUS_BAR, status_bar);
    kivo_event_loop_run(status_bar->event_loop);
    return 0;
}
