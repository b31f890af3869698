import QtQuick
import QtTest
import Zorvel.Ui

// The overlays of the main window: each shows exactly while its condition holds, is built fresh
// each time (the device list, kept once opened, is hidden between its openings), and the window
// starts with only the page host (or only the wizard).
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    readonly property var overlays: [
        "AppShell", "ServicePicker", "LanguagePicker", "SettingsWindow", "OnboardingWizard",
        "DeviceListDialog", "DeviceSelectDialog", "OptionListPopup", "VoiceConfirmDialog",
        "VoiceManagerWindow", "ReferenceAudioWindow", "VoiceCreateWindow", "ApiKeyDialog",
        "InstallDevicesDialog", "InstallProgressDialog", "DeleteRecordDialog", "NoticeToast",
        "SignInDialog",
    ]

    TestCase {
        name: "MainOverlays"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            window = createTemporaryObject(main_window, root)
            verify(window !== null)
        }

        function overlay(name) {
            return findChild(window.contentItem, name)
        }

        // The overlays that show now, in paint order.
        function existing() {
            return root.overlays.filter(name => overlay(name) !== null && overlay(name).visible)
        }

        function test_after_construction_only_the_page_host_exists() {
            compare(existing(), ["AppShell"])
        }

        function test_with_onboarding_only_the_wizard_exists() {
            MainWindow.show_onboarding = true
            compare(existing(), ["OnboardingWizard"])
            MainWindow.show_onboarding = false
            compare(existing(), ["AppShell"])
        }

        function test_the_window_is_built_with_onboarding_already_set() {
            window.destroy()
            MainWindow.show_onboarding = true
            window = createTemporaryObject(main_window, root)
            compare(existing(), ["OnboardingWizard"])
        }

        function test_each_condition_alone_data() {
            return [
                { tag: "service picker", set: () => { Root.service_picker.open = true }, shown: "ServicePicker" },
                { tag: "language picker", set: () => { Root.language_picker.open = true }, shown: "LanguagePicker" },
                { tag: "settings", set: () => { MainWindow.settings_open = true }, shown: "SettingsWindow" },
                { tag: "device list", set: () => { Root.device_dialog.kind_set = true; Root.device_dialog.open = true },
                  shown: "DeviceListDialog" },
                { tag: "device select", set: () => { Root.device_dialog.open = true }, shown: "DeviceSelectDialog" },
                { tag: "option list", set: () => { Root.option_list.open = true }, shown: "OptionListPopup" },
                { tag: "voice confirm", set: () => { MainWindow.voice_windows_allowed = true; MainWindow.voice_confirm_open = true },
                  shown: "VoiceConfirmDialog" },
                { tag: "voice library", set: () => { MainWindow.voice_library_open = true }, shown: "VoiceManagerWindow" },
                { tag: "reference audio", set: () => { MainWindow.reference_audio_open = true }, shown: "ReferenceAudioWindow" },
                { tag: "voice creation", set: () => { MainWindow.voice_create_open = true }, shown: "VoiceCreateWindow" },
                { tag: "key dialog", set: () => { MainWindow.signed_in = true; MainWindow.api_key_dialog_open = true },
                  shown: "ApiKeyDialog" },
                { tag: "install dialog", set: () => { Root.install_dialog_open = true }, shown: "InstallDevicesDialog" },
                { tag: "install progress", set: () => { MainWindow.virtual_devices_installing = true },
                  shown: "InstallProgressDialog" },
                { tag: "delete dialog", set: () => { Root.delete_dialog_open = true }, shown: "DeleteRecordDialog" },
                { tag: "toast", set: () => { MainWindow.toast_text = "已复制" }, shown: "NoticeToast" },
                { tag: "sign-in dialog", set: () => { MainWindow.login_dialog_open = true }, shown: "SignInDialog" },
            ]
        }
        function test_each_condition_alone(data) {
            data.set()
            compare(existing(), ["AppShell", data.shown])
        }

        function test_conditions_that_need_a_second_flag_data() {
            return [
                { tag: "voice confirm waits for voice windows", shown: "VoiceConfirmDialog",
                  open: () => { MainWindow.voice_confirm_open = true },
                  allow: () => { MainWindow.voice_windows_allowed = true } },
                { tag: "key dialog waits for sign-in", shown: "ApiKeyDialog",
                  open: () => { MainWindow.api_key_dialog_open = true },
                  allow: () => { MainWindow.signed_in = true } },
            ]
        }
        function test_conditions_that_need_a_second_flag(data) {
            data.open()
            verify(overlay(data.shown) === null)
            data.allow()
            verify(overlay(data.shown) !== null)
        }

        function test_doubao_voice_tools_hide_the_voice_windows_until_allowed() {
            MainWindow.voice_library_open = true
            MainWindow.reference_audio_open = true
            MainWindow.voice_create_open = true
            const first = overlay("VoiceManagerWindow")
            verify(first !== null)
            MainWindow.voice_tools_doubao = true
            compare(existing(), ["AppShell"])
            MainWindow.voice_windows_allowed = true
            compare(existing(), ["AppShell", "VoiceManagerWindow", "ReferenceAudioWindow", "VoiceCreateWindow"])
            verify(overlay("VoiceManagerWindow") !== first, "the library comes back as a new instance")
        }

        function test_the_two_device_dialogs_never_coexist() {
            Root.device_dialog.open = true
            compare(existing(), ["AppShell", "DeviceSelectDialog"])
            Root.device_dialog.kind_set = true
            compare(existing(), ["AppShell", "DeviceListDialog"])
            Root.device_dialog.kind_set = false
            compare(existing(), ["AppShell", "DeviceSelectDialog"])
            Root.device_dialog.open = false
            compare(existing(), ["AppShell"])
        }

        function test_overlays_stack_in_paint_order() {
            MainWindow.settings_open = true
            Root.option_list.open = true
            Root.service_picker.open = true
            MainWindow.login_dialog_open = true
            MainWindow.toast_text = "x"
            compare(existing(), ["AppShell", "ServicePicker", "SettingsWindow", "OptionListPopup", "NoticeToast",
                                 "SignInDialog"])
            const slots = findChild(window.contentItem, "window_keys").children
            const order = name => Array.prototype.indexOf.call(slots, overlay(name).parent)
            verify(order("ServicePicker") < order("SettingsWindow"))
            verify(order("SettingsWindow") < order("OptionListPopup"))
            verify(order("NoticeToast") < order("SignInDialog"))
        }

        function test_the_toast_goes_when_its_text_empties() {
            MainWindow.toast_text = "已复制"
            verify(overlay("NoticeToast") !== null)
            MainWindow.toast_text = ""
            verify(overlay("NoticeToast") === null)
        }

        function test_the_history_notice_shows_the_toast_on_the_history_page_only() {
            MainWindow.record_notice = "已导出"
            verify(overlay("NoticeToast") === null)
            MainWindow.current_page = 1
            verify(overlay("NoticeToast") !== null)
            compare(Root.texts.toast_display_text, "已导出")
            MainWindow.toast_text = "已复制"
            compare(Root.texts.toast_display_text, "已复制", "the toast text wins over the history notice")
        }

        function test_a_toast_of_several_lines_is_translated_line_by_line() {
            Harness.install_stand_in_translator("T")
            Harness.set_translator_enabled(true)
            MainWindow.english_ui = true
            MainWindow.toast_text = "设置已保存\n会话记录已保存"
            compare(Root.texts.toast_display_text, "T(设置已保存)→en\nT(会话记录已保存)→en")
            MainWindow.toast_text = "已复制"
            compare(Root.texts.toast_display_text, "T(已复制)→en")
        }

        function test_an_overlay_is_built_fresh_on_every_opening() {
            Root.service_picker.open = true
            const first = overlay("ServicePicker")
            first.objectName = "ServicePicker"  // keeps the lookup name; marks the instance below
            first.visible = false
            Root.service_picker.open = false
            Root.service_picker.open = true
            const second = overlay("ServicePicker")
            verify(second !== null)
            compare(second.visible, true, "state kept inside the overlay starts over")
        }
    }
}
