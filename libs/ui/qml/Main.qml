import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Dialogs
import Zorvel.Ui

// The main window: the root of the interface. Its public state and callbacks are the MainWindow
// singleton; the interface-only state and the root functions are the Root singleton. This file
// holds the window's elements in paint order: the four popup key scopes, the window-wide key
// scope with the start/stop and Escape shortcuts and the 18 overlays, the hidden measuring
// elements, and the change handlers of the root.
Window {
    id: root

    visible: false
    minimumWidth: 980
    minimumHeight: 760
    width: 1180
    height: 780
    color: ThemePalette.background
    title: MainWindow.current_page === 2
           ? Tr.pick("Zorvel · 会场口译", "Zorvel · Venue interpretation")
           : MainWindow.current_page === 1
           ? Tr.pick("Zorvel · 历史记录", "Zorvel · History")
           : Tr.pick("Zorvel · 会议翻译", "Zorvel · Meeting translation")

    // The change handlers run only for changes made after the window was built.
    property bool watching: false
    // The key scope that last asked for the focus: a popup scope whose popup has just opened may
    // be enabled only after its change handler ran, and takes the focus then.
    property string wanted_scope: "window_keys"

    function focus_scope(name: string) {
        wanted_scope = name
        const scopes = {
            "window_keys": window_keys,
            "service_picker_keys": service_picker_keys,
            "language_picker_keys": language_picker_keys,
            "device_dialog_keys": device_dialog_keys,
            "option_list_keys": option_list_keys,
        }
        const scope = scopes[name]
        if (scope)
            scope.forceActiveFocus()
    }

    // ---- Modal layers and where the keyboard focus may be: the ModalLayer overlays below,
    // bottom to top (FocusTrap.qml says the rules).
    FocusTrap {
        id: focus_trap
        window: root
        scope: window_keys
        pages: shell_slot.item
    }
    readonly property Item focus_layer: focus_trap.focus_layer
    readonly property Item modal_layer: focus_trap.modal_layer

    // Tab and Shift+Tab in a device dialog's list go on to the dialog's other controls, and round;
    // the list's own stop hands the focus back to the list's keys.
    function tab_from_device_list(backward: bool): bool {
        const layer = focus_layer
        const list = layer ? layer.list_stop : undefined
        if (!list)
            return false
        const next = focus_trap.stop_from(list, !backward, layer) || focus_trap.end_stop(layer, backward)
        if (next && next !== list)
            next.forceActiveFocus(backward ? Qt.BacktabFocusReason : Qt.TabFocusReason)
        return true
    }

    // ---- Popup key scopes: zero wide, as high as the window, enabled while their popup is open.

    Item {
        id: service_picker_keys
        objectName: "service_picker_keys"
        width: 0
        height: root.height
        onEnabledChanged: if (enabled && root.wanted_scope === objectName) forceActiveFocus()
        enabled: Root.service_picker.open
        Keys.onPressed: event => { event.accepted = Root.service_picker.handle_key(event.key) }
    }
    Item {
        id: language_picker_keys
        objectName: "language_picker_keys"
        width: 0
        height: root.height
        onEnabledChanged: if (enabled && root.wanted_scope === objectName) forceActiveFocus()
        enabled: Root.language_picker.open
        Keys.onPressed: event => { event.accepted = Root.language_picker.handle_key(event.key) }
    }
    Item {
        id: device_dialog_keys
        objectName: "device_dialog_keys"
        width: 0
        height: root.height
        onEnabledChanged: if (enabled && root.wanted_scope === objectName) forceActiveFocus()
        enabled: Root.device_dialog.open
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)
                event.accepted = root.tab_from_device_list(event.key === Qt.Key_Backtab
                                                           || (event.modifiers & Qt.ShiftModifier) !== 0)
            else
                event.accepted = Root.device_dialog.handle_key(event.key)
        }
    }
    Item {
        id: option_list_keys
        objectName: "option_list_keys"
        width: 0
        height: root.height
        onEnabledChanged: if (enabled && root.wanted_scope === objectName) forceActiveFocus()
        enabled: Root.option_list.open
        Keys.onPressed: event => { event.accepted = Root.option_list.handle_key(event.key) }
    }

    // ---- The window-wide key scope: every overlay is its child.

    Item {
        id: window_keys
        objectName: "window_keys"
        anchors.fill: parent
        focus: true
        // While a modal layer is open, assistive technology sees only that layer of the window
        // (modal_host.hpp).
        AccessibleTraits.kind: AccessibleTraits.ModalHost
        AccessibleTraits.modal_layer: root.modal_layer
        Accessible.role: Accessible.Client

        Shortcut {
            id: escape_shortcut
            objectName: "escape_shortcut"
            sequence: "Escape"
            enabled: Root.escape_enabled
            onActivated: Root.escape_pressed()
        }

        // Control or Super with Return (or keypad Enter) starts and stops the current page's
        // session. It fires before the focused element, unless that element is a control: a
        // focused control takes Return as its own activation whatever modifiers are held (the
        // start/stop button then starts and stops through its own action). While it is disabled
        // the key reaches the focused element. A held key toggles once.
        Shortcut {
            id: start_shortcut
            objectName: "start_shortcut"
            sequences: ["Ctrl+Return", "Ctrl+Enter", "Meta+Return", "Meta+Enter"]
            autoRepeat: false
            enabled: Root.start_shortcut_enabled
                     && !(root.activeFocusItem instanceof KeyActivation && root.activeFocusItem.enabled)
            onActivated: Root.start_shortcut()
        }

        // On a screen too small for the window's own minimum (the window then fits the screen)
        // the shell takes the window's width down to the least its layout needs (its implicit
        // width: the live page fits any window above it) and keeps its own minimum height; where
        // the window is smaller it scrolls, with a bar on the side where there is more (the page
        // bar on the right, beside the shell; the toolkit's bar along the bottom); elsewhere it
        // fills the window and nothing scrolls.
        Flickable {
            id: shell_view
            objectName: "shell_view"
            anchors.fill: parent
            // (The window's width: the view has none before the window is first shown.)
            contentWidth: Math.max(root.width - (shell_scroll.page_bar_shown ? 15 : 0),
                                   shell_slot.item ? shell_slot.item.implicitWidth : 0)
            contentHeight: Math.max(height, shell_slot.item ? shell_slot.item.implicitHeight : 0)
            // The page bar's room beside the shell: a shell wider than the rest scrolls sideways
            // clear of it.
            rightMargin: shell_scroll.page_bar_shown ? 15 : 0
            // (Not before the window has its size.)
            interactive: width > 0 && height > 0 && (contentWidth + rightMargin > width || contentHeight > height)
            boundsBehavior: Flickable.StopAtBounds
            clip: interactive
            Controls.ScrollBar.vertical: shell_scroll.toolkit_bar
            Controls.ScrollBar.horizontal: Controls.ScrollBar {
                objectName: "ShellSidewaysBar"
                // Placed here, not by the view: along its bottom, clear of the page bar's arrow,
                // under every overlay.
                parent: shell_bars
                y: shell_bars.height - height
                width: shell_bars.width - (shell_scroll.page_bar_shown ? 15 : 0)
                policy: shell_view.width > 0 && shell_view.contentWidth + shell_view.rightMargin > shell_view.width
                        ? Controls.ScrollBar.AlwaysOn : Controls.ScrollBar.AlwaysOff
            }

            Loader {
                id: shell_slot
                objectName: "app_shell_slot"
                width: shell_view.contentWidth
                height: shell_view.contentHeight
                active: !MainWindow.show_onboarding
                source: "qml/shell/AppShell.qml"
            }
        }
        Item {
            id: shell_bars
            anchors.fill: shell_view
        }
        PageScrollHost {
            id: shell_scroll
            objectName: "ShellScrollHost"
            x: parent.width - 15
            height: shell_view.height
            flickable: shell_view
        }
        Loader {
            objectName: "service_picker_slot"
            anchors.fill: parent
            active: Root.service_picker.open
            source: "qml/dialogs/ServicePicker.qml"
        }
        Loader {
            objectName: "language_picker_slot"
            anchors.fill: parent
            active: Root.language_picker.open
            source: "qml/dialogs/LanguagePicker.qml"
        }
        ModalLayer {
            id: settings_window_slot
            objectName: "settings_window_slot"
            active: MainWindow.settings_open
            source: "qml/settings/SettingsWindow.qml"
        }
        ModalLayer {
            id: onboarding_wizard_slot
            objectName: "onboarding_wizard_slot"
            active: MainWindow.show_onboarding
            source: "qml/wizard/OnboardingWizard.qml"
        }
        // Kept loaded once opened: a list opened again shows the rows it has, which the
        // refresh its opening asks for updates in place, so that nothing of the list is made under
        // a screen reader reading it as it opens.
        ModalLayer {
            id: device_list_dialog_slot
            objectName: "device_list_dialog_slot"
            property bool opened: false
            hides_window: false
            open: Root.device_dialog.open && Root.device_dialog.kind_set
            onOpenChanged: if (open) opened = true
            active: open || opened
            source: "qml/dialogs/DeviceListDialog.qml"
        }
        ModalLayer {
            id: device_select_dialog_slot
            objectName: "device_select_dialog_slot"
            active: Root.device_dialog.open && !Root.device_dialog.kind_set
            source: "qml/dialogs/DeviceSelectDialog.qml"
        }
        Loader {
            objectName: "option_list_popup_slot"
            // The voice list of a settings voice field is read over the settings window.
            AccessibleTraits.beside_modal: true
            anchors.fill: parent
            active: Root.option_list.open
            source: "qml/dialogs/OptionListPopup.qml"
        }
        ModalLayer {
            id: voice_confirm_dialog_slot
            objectName: "voice_confirm_dialog_slot"
            active: MainWindow.voice_confirm_open && MainWindow.voice_windows_allowed
            source: "qml/voices/VoiceConfirmDialog.qml"
        }
        ModalLayer {
            id: voice_manager_window_slot
            objectName: "voice_manager_window_slot"
            active: MainWindow.voice_library_open && (!MainWindow.voice_tools_doubao || MainWindow.voice_windows_allowed)
            source: "qml/voices/VoiceManagerWindow.qml"
        }
        ModalLayer {
            id: reference_audio_window_slot
            objectName: "reference_audio_window_slot"
            active: MainWindow.reference_audio_open && (!MainWindow.voice_tools_doubao || MainWindow.voice_windows_allowed)
            source: "qml/voices/ReferenceAudioWindow.qml"
        }
        ModalLayer {
            id: voice_create_window_slot
            objectName: "voice_create_window_slot"
            active: MainWindow.voice_create_open && (!MainWindow.voice_tools_doubao || MainWindow.voice_windows_allowed)
            source: "qml/voices/VoiceCreateWindow.qml"
        }
        ModalLayer {
            id: api_key_dialog_slot
            objectName: "api_key_dialog_slot"
            active: MainWindow.api_key_dialog_open && MainWindow.signed_in
            source: "qml/dialogs/ApiKeyDialog.qml"
        }
        ModalLayer {
            id: install_devices_dialog_slot
            objectName: "install_devices_dialog_slot"
            active: Root.install_dialog_open
            source: "qml/dialogs/InstallDevicesDialog.qml"
        }
        ModalLayer {
            id: install_progress_dialog_slot
            objectName: "install_progress_dialog_slot"
            active: MainWindow.virtual_devices_installing
            source: "qml/dialogs/InstallProgressDialog.qml"
        }
        ModalLayer {
            id: delete_record_dialog_slot
            objectName: "delete_record_dialog_slot"
            active: Root.delete_dialog_open
            source: "qml/history/DeleteRecordDialog.qml"
        }
        Loader {
            objectName: "notice_toast_slot"
            // A passing notice is read out over a dialog too.
            AccessibleTraits.beside_modal: true
            anchors.fill: parent
            active: Root.texts.toast_display_text !== ""
            source: "qml/shell/NoticeToast.qml"
        }
        ModalLayer {
            id: sign_in_dialog_slot
            objectName: "sign_in_dialog_slot"
            active: MainWindow.login_dialog_open
            source: "qml/account/SignInDialog.qml"
        }
        // What the window says by itself reaches a screen reader over a dialog too.
        Announcements {
            AccessibleTraits.beside_modal: true
        }
    }

    // ---- The reference clip's WAV file dialog: the desktop's through the platform theme, else
    // Qt's own, as large as the window less a margin. It starts in the user's home folder. The
    // application opens it with reference_file_dialog_open and takes the answer through
    // reference_file_chosen (the empty text when it was dismissed). Qt's own dialog speaks the
    // interface language through Qt's translations and takes the theme's colours from the
    // palette of file_dialog_colours (given to the dialog alone, so the toolkit's scroll bars
    // elsewhere in the window keep their own).

    Item {
        id: file_dialog_colours
        objectName: "file_dialog_colours"
        visible: false
        palette {
            window: ThemePalette.surface
            windowText: ThemePalette.text
            base: ThemePalette.surface
            alternateBase: ThemePalette.surface_muted
            text: ThemePalette.text
            button: ThemePalette.surface_muted
            buttonText: ThemePalette.text
            brightText: ThemePalette.on_accent
            highlight: ThemePalette.accent
            highlightedText: ThemePalette.on_accent
            light: ThemePalette.surface_raised
            midlight: ThemePalette.surface_muted
            mid: ThemePalette.border
            dark: ThemePalette.text_muted
            shadow: ThemePalette.shadow
            link: ThemePalette.accent
            toolTipBase: ThemePalette.surface_raised
            toolTipText: ThemePalette.text
        }
    }

    Connections {
        target: MainWindow
        function onEnglish_uiChanged() { FileDialogs.use_language(MainWindow.english_ui) }
    }

    function answer_reference_file(file: string) {
        if (!MainWindow.reference_file_dialog_open)
            return
        MainWindow.reference_file_dialog_open = false
        MainWindow.reference_file_chosen(file)
    }

    FileDialog {
        id: reference_file_dialog
        objectName: "reference_file_dialog"
        fileMode: FileDialog.OpenFile
        // File names are case-sensitive here: both spellings of the extension are listed.
        nameFilters: ["PCM16 mono WAV (*.wav *.WAV)"]
        currentFolder: FileDialogs.home_folder
        onAccepted: root.answer_reference_file(selectedFile.toString())
        onRejected: root.answer_reference_file("")
    }

    Connections {
        target: MainWindow
        function onReference_file_dialog_openChanged() {
            if (MainWindow.reference_file_dialog_open) {
                reference_file_dialog.open()
                FileDialogs.fill_window(root, file_dialog_colours)
            } else
                reference_file_dialog.close()
        }
    }

    // ---- Hidden measuring elements: zero-sized, invisible boxes, so they never paint and take
    // no pointer, focus or accessibility node; bindings read their measured widths.

    Item {
        width: 0
        height: 0
        clip: true
        visible: false

        Text {
            id: service_label_measure
            text: Root.page.service_label
            font.pixelSize: 16
            font.weight: Font.DemiBold
            x: (root.width - width) / 2
            y: (root.height - height) / 2
        }
    }
    Item {
        width: 0
        height: 0
        clip: true
        visible: false

        DropdownField {
            id: source_field_measure
            width: root.width
            y: (root.height - 36) / 2
            title: Root.page.source_caption
            value: Root.page.source_language_name
            enabled: !Root.page.session_running
            exposed: false
        }
    }
    Item {
        width: 0
        height: 0
        clip: true
        visible: false

        DropdownField {
            id: target_field_measure
            width: root.width
            title: Root.page.target_caption
            value: Root.page.target_language_name
            enabled: !Root.page.session_running
            exposed: false
        }
    }

    Binding { target: Root.language_bar; property: "shell_width"; value: shell_view.contentWidth }
    Binding { target: Root; property: "window_width"; value: root.width }
    Binding { target: Root; property: "window_height"; value: root.height }
    Binding { target: Root.language_bar; property: "service_label_width"; value: service_label_measure.implicitWidth }
    Binding { target: Root.language_bar; property: "source_field_width"; value: source_field_measure.natural_width }
    Binding { target: Root.language_bar; property: "target_field_width"; value: target_field_measure.natural_width }

    // ---- Change handlers of the root ---------------------------------------------------------

    Connections {
        target: Root
        function onFocus_requested(scope) { root.focus_scope(scope) }
    }

    Connections {
        target: Root
        enabled: root.watching

        function onOnboarding_stepChanged() {
            if (Root.onboarding_step === 3)
                MainWindow.api_key_dialog_workspace = MainWindow.workspace_id
        }
    }
    Connections {
        target: Root.device_dialog
        enabled: root.watching

        function onOpenChanged() {
            if (Root.device_dialog.open) {
                root.focus_scope("device_dialog_keys")
            } else if (!MainWindow.settings_open && !(Root.device_dialog.kind_set && Root.device_dialog.kind !== 0)) {
                root.focus_scope("window_keys")
            }
        }
    }
    Connections {
        target: Root.language_picker
        enabled: root.watching

        function onOpenChanged() {
            if (Root.language_picker.open)
                root.focus_scope("language_picker_keys")
            else
                root.focus_scope("window_keys")
        }
    }
    Connections {
        target: Root.service_picker
        enabled: root.watching

        function onOpenChanged() {
            if (Root.service_picker.open) {
                root.focus_scope("service_picker_keys")
            } else if (!MainWindow.settings_open) {
                root.focus_scope("window_keys")
            }
        }
    }
    Connections {
        target: Root.option_list
        enabled: root.watching

        function onOpenChanged() {
            if (Root.option_list.open) {
                root.focus_scope("option_list_keys")
            } else if (MainWindow.settings_open) {
                // The settings window keeps the focus.
            } else if (Root.option_list.mode > 2) {
                Root.option_list.refocus = Root.rows.to_int(Root.option_list.refocus + 1)
            } else {
                root.focus_scope("window_keys")
            }
        }
    }

    Connections {
        target: MainWindow
        enabled: root.watching

        function onApi_key_dialog_openChanged() {
            if (MainWindow.api_key_dialog_open) {
                Root.api_key_dialog.error = ""
                Root.api_key_dialog.key = ""
                MainWindow.api_key_dialog_workspace = MainWindow.workspace_id
            }
        }
        function onProvider_indexChanged() {
            Root.option_list.open = false
            MainWindow.voice_settings_message = ""
        }
        function onTranslatingChanged() {
            if (!MainWindow.translating)
                MainWindow.finish_session_record()
        }
        function onSettings_openChanged() {
            if (MainWindow.settings_open) {
                Root.api_key_dialog.venue = false
                Root.device_dialog.venue = false
                Root.service_picker.venue = false
            } else {
                Root.settings_open_menu = -1
                Root.option_list.open = false
                Root.option_list.in_settings = false
                Root.option_list.tab_moves = 0
                MainWindow.voice_library_open = false
            }
        }
        function onSettings_tabChanged() {
            Root.settings_open_menu = -1
            Root.option_list.open = false
            Root.option_list.in_settings = false
            Root.option_list.mode = 0
        }
        function onCurrent_pageChanged() {
            Root.service_picker.open = false
            Root.language_picker.open = false
            Root.device_dialog.open = false
            Root.option_list.open = false
            Root.api_key_dialog.venue = false
            root.focus_scope("window_keys")
            if (MainWindow.current_page === 0 || MainWindow.current_page === 2)
                MainWindow.app_mode_changed(MainWindow.current_page)
        }
        function onVoice_create_openChanged() {
            if (MainWindow.voice_create_open)
                MainWindow.open_voice_creation()
        }
        function onVoice_library_openChanged() {
            if (MainWindow.voice_library_open) {
                Root.voice_library_opened = true
            } else {
                MainWindow.reference_audio_open = false
                MainWindow.cancel_voice_query()
            }
        }
        function onReference_audio_openChanged() {
            if (MainWindow.reference_audio_open) {
                MainWindow.open_reference_recorder()
            } else {
                MainWindow.voice_create_open = false
                MainWindow.reference_stop()
            }
        }
        // The interface language (UiTranslator) and the scroll-bar switch (PlatformLook) follow
        // english_ui and startup_done in the facade itself.
    }

    Component.onCompleted: {
        FileDialogs.use_language(MainWindow.english_ui)
        Root.reset()
        Root.install_initial_bindings()
        window_keys.forceActiveFocus()
        watching = true
    }
}
