import QtQuick
import QtTest
import Zorvel.Ui

// The main window as the interface sees it: properties, lists, callbacks and bindings.
Item {
    id: root
    width: 400
    height: 300

    Repeater {
        id: history_list
        model: MainWindow.history_rows
        delegate: Item {
            required property string record_id
            required property bool new_day
        }
    }
    Repeater {
        id: mic_list
        model: MainWindow.mic_options
        delegate: Item {
            required property string display
        }
    }

    SignalSpy {
        id: translating_spy
        target: MainWindow
        signalName: "translating_changed"
    }

    TestCase {
        name: "MainWindow"
        when: windowShown

        function init() {
            Harness.reset()
            translating_spy.clear()
        }

        function test_initial_values_data() {
            return [
                { tag: "start_button_text", value: "登录后使用实时翻译" },
                { tag: "account_name", value: "未登录" },
                { tag: "google_login_available", value: true },
                { tag: "managed_mode", value: true },
                { tag: "virtual_mic_endpoint_text", value: "ZorvelVirtualMic" },
                { tag: "meeting_bus_endpoint_text", value: "ZorvelMeetingBus" },
                { tag: "price_text", value: "价格待查询" },
                { tag: "balance_text", value: "余额待查询" },
                { tag: "elapsed_text", value: "00:00" },
                { tag: "phone_country_code", value: "+86" },
                { tag: "source_index", value: 1 },
                { tag: "language_index", value: 1 },
                { tag: "create_voice_id", value: "ZorvelVoice01" },
                { tag: "create_doubao_prepaid_slot", value: true },
                { tag: "create_flag_d", value: true },
                { tag: "translating", value: false },
                { tag: "current_page", value: 0 },
                { tag: "status_text", value: "" },
            ]
        }
        function test_initial_values(data) {
            compare(MainWindow[data.tag], data.value)
        }

        function test_lists_start_empty() {
            compare(MainWindow.transaction_rows.count, 0)
            compare(MainWindow.usage_rows.count, 0)
            compare(MainWindow.transcript_lines.count, 0)
            compare(history_list.count, 0)
        }

        function test_a_callback_is_recorded_with_its_arguments_and_the_state_of_that_moment() {
            MainWindow.translating = true
            MainWindow.provider_selected(3)
            MainWindow.translating = false
            compare(Harness.names(), ["provider_selected"])
            const call = Harness.last("provider_selected")
            compare(call.args, [3])
            compare(call.state.translating, true)
            compare(call.state.provider_index, 0)
        }

        function test_a_record_argument_arrives_whole() {
            MainWindow.apply_voice_choice({ kind: true, id: "voice-7" })
            compare(Harness.last("apply_voice_choice").args, [{ kind: true, id: "voice-7", confirmed: false }])
        }

        function test_the_probe_records_interface_state_with_the_call() {
            let opened = "none"
            Harness.probe = () => opened
            opened = "service picker"
            MainWindow.start_translation()
            compare(Harness.last("start_translation").probe, "service picker")
        }

        function test_extract_workspace_id_returns_the_handler_result() {
            compare(MainWindow.extract_workspace_id(" ws-1 "), " ws-1 ")
            Harness.set_result("extract_workspace_id", "ws-1")
            compare(MainWindow.extract_workspace_id("https://example.test/ws-1"), "ws-1")
            compare(Harness.count("extract_workspace_id"), 2)
        }

        function test_open_account_settings_syncs_billing_only_when_signed_in() {
            MainWindow.open_account_settings()
            compare(MainWindow.settings_tab, 3)
            compare(MainWindow.settings_open, true)
            compare(Harness.count("sync_account_billing"), 0)
            MainWindow.signed_in = true
            MainWindow.open_account_settings()
            compare(Harness.count("sync_account_billing"), 1)
        }

        function test_writing_the_held_value_notifies_nothing() {
            MainWindow.translating = true
            MainWindow.translating = true
            Harness.write_property("translating", true)
            compare(translating_spy.count, 1)
        }

        function test_rows_set_by_the_application_reach_views() {
            Harness.write_rows("history_rows", [
                { day_label: "今天", record_id: "a", subtitle: "", title: "会议", new_day: true },
                { day_label: "今天", record_id: "b", subtitle: "", title: "会议", new_day: false },
            ])
            compare(history_list.count, 2)
            compare(history_list.itemAt(0).record_id, "a")
            compare(history_list.itemAt(1).new_day, false)
            compare(MainWindow.history_rows.get(1).record_id, "b")

            Harness.write_rows("mic_options", ["关闭", "USB Mic"])
            compare(mic_list.count, 2)
            compare(mic_list.itemAt(1).display, "USB Mic")
            compare(MainWindow.mic_options.values(), ["关闭", "USB Mic"])
        }

        function test_fallback_rows_show_until_the_application_sets_rows() {
            MainWindow.mic_options.fallback = Qt.binding(() => [MainWindow.english_ui ? "Close" : "关闭"])
            compare(mic_list.count, 1)
            compare(mic_list.itemAt(0).display, "关闭")
            MainWindow.english_ui = true
            compare(mic_list.itemAt(0).display, "Close")

            Harness.write_rows("mic_options", ["关闭", "USB Mic"])
            MainWindow.english_ui = false
            compare(MainWindow.mic_options.values(), ["关闭", "USB Mic"])
            MainWindow.mic_options.fallback = []
        }

        function test_an_application_write_ends_an_interface_binding() {
            MainWindow.status_text = Qt.binding(() => MainWindow.english_ui ? "Ready" : "准备就绪")
            compare(MainWindow.status_text, "准备就绪")
            MainWindow.english_ui = true
            compare(MainWindow.status_text, "Ready")
            Harness.write_property("status_text", "已停止")
            MainWindow.english_ui = false
            compare(MainWindow.status_text, "已停止")
        }

        function test_the_interface_language_reaches_the_translator() {
            compare(UiTranslator.to_english, false)
            MainWindow.english_ui = true
            compare(UiTranslator.to_english, true)
        }
    }
}
