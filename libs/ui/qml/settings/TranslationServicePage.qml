import QtQuick
import Zorvel.Ui

// The translation-service tab: the two meeting languages with their inline pickers and the
// direction sentence; the hosted service or a personal-key provider with the key status and the
// API-key dialog; the Qwen workspace, the translation voice, the voice-settings notice and where
// keys are stored.
SettingsPageFrame {
    id: page
    objectName: "TranslationServicePage"

    readonly property bool listed: MainWindow.meeting_languages_ready
    readonly property bool reversed: MainWindow.direction_index !== 0
    readonly property string mine: Root.rows.text_at(MainWindow.meeting_language_labels, MainWindow.meeting_source_index)
    readonly property string theirs: Root.rows.text_at(MainWindow.meeting_language_labels, MainWindow.language_index)
    readonly property string direction_sentence: {
        if (listed)
            return MainWindow.english_ui
                ? "I speak " + mine + "; they speak " + theirs + ". Both directions use translated speech."
                : "我说" + mine + "，对方说" + theirs + "；双向翻译并播报译声。"
        return reversed
            ? Tr.pick("我说英语，对方听到中文；对方说中文，我看到英文字幕、听到英文译声",
                      "I speak English and they hear Chinese; they speak Chinese and I get English captions and voice")
            : Tr.pick("我说中文，对方听到英语；对方说英语，我看到中文字幕、听到中文译声",
                      "I speak Chinese and they hear English; they speak English and I get Chinese captions and voice")
    }

    // side 0: the language I speak; 1: theirs. Opening one picker closes the other.
    function toggle_picker(side: int) {
        Root.settings_open_menu = Root.settings_open_menu === side ? -1 : side
    }

    function choose_language(side: int, index: int) {
        Root.settings_open_menu = -1
        if (listed) {
            MainWindow.meeting_language_selected(side, index)
            return
        }
        // Two languages: the first row names my language, the second theirs.
        const direction = side === 0 ? index : (index === 0 ? 1 : 0)
        if (MainWindow.direction_index === direction)
            return
        MainWindow.direction_index = direction
        MainWindow.direction_changed(direction)
    }

    SectionTitle {
        objectName: "ServicePageLanguagesTitle"
        width: parent.width
        height: 31.5
        compact: true
        title: Tr.pick("翻译语言", "Languages")
    }
    DropdownSettingRow {
        objectName: "MyLanguageRow"
        width: parent.width
        label: Tr.pick("我说", "I speak")
        caption: Tr.pick("你讲话用的语言", "The language you speak")
        first_choice_label: Root.texts.chinese_language_label
        second_choice_label: Root.texts.english_language_label
        options: page.listed ? MainWindow.meeting_language_labels : []
        option_enabled: MainWindow.meeting_source_choice_flags
        selected_index: page.listed ? MainWindow.meeting_source_index : (page.reversed ? 1 : 0)
        value_text: page.listed ? page.mine
                                : (page.reversed ? Root.texts.english_language_label : Root.texts.chinese_language_label)
        interactive: !MainWindow.translating
        picker_open: Root.settings_open_menu === 0
        onToggle_picker: page.toggle_picker(0)
        onChoose: index => page.choose_language(0, index)
    }
    DropdownSettingRow {
        objectName: "TheirLanguageRow"
        width: parent.width
        label: Tr.pick("对方说", "They speak")
        caption: Tr.pick("会议里其他人讲话用的语言", "The language others speak in the meeting")
        first_choice_label: Root.texts.chinese_language_label
        second_choice_label: Root.texts.english_language_label
        options: page.listed ? MainWindow.meeting_language_labels : []
        option_enabled: MainWindow.meeting_target_choice_flags
        selected_index: page.listed ? MainWindow.language_index : (page.reversed ? 0 : 1)
        value_text: page.listed ? page.theirs
                                : (page.reversed ? Root.texts.chinese_language_label : Root.texts.english_language_label)
        interactive: !MainWindow.translating
        picker_open: Root.settings_open_menu === 1
        onToggle_picker: page.toggle_picker(1)
        onChoose: index => page.choose_language(1, index)
    }
    Item {
        objectName: "DirectionSentence"
        width: parent.width
        height: sentence.implicitHeight + 6

        AppText {
            id: sentence
            objectName: "DirectionSentenceText"
            accessible_role: Accessible.Paragraph
            y: 6
            width: parent.width
            height: implicitHeight
            text: page.direction_sentence
            font_size: 12
            color: ThemePalette.text_muted
            wrap: Text.WordWrap
        }
    }
    SectionTitle {
        objectName: "ServicePageServiceTitle"
        width: parent.width
        height: 47.5
        title: Tr.pick("翻译服务", "Translation service")
    }
    HostedServiceRow {
        width: parent.width
    }
    Repeater {
        model: MainWindow.signed_in
            ? [Tr.pick("豆包同声传译", "Doubao Interpreter"), "Gemini Live", "OpenAI Realtime", Tr.pick("千问 Live", "Qwen Live")]
            : []
        delegate: Component {
            ProviderChoiceRow {
                required index
                required property string modelData
                objectName: "ProviderChoiceRow" + index
                width: page.row_width
                provider_name: modelData
            }
        }
    }
    Loader {
        objectName: "ServiceSwitchLockedNoteSlot"
        active: MainWindow.translating
        visible: active
        width: parent.width
        height: active ? 22 : 0
        sourceComponent: Component { ServiceSwitchLockedNote {} }
    }
    Loader {
        objectName: "ProviderSettingsHeaderSlot"
        active: MainWindow.signed_in
        visible: active
        width: parent.width
        height: active ? 47.5 : 0
        sourceComponent: Component { ProviderSettingsHeader {} }
    }
    ApiKeyRow {
        id: api_key_row
        width: parent.width
    }
    Loader {
        objectName: "QwenWorkspaceFieldSlot"
        active: MainWindow.provider_index === 3 && MainWindow.signed_in
        visible: active
        width: parent.width
        sourceComponent: Component { QwenWorkspaceField {} }
    }
    Loader {
        objectName: "ServiceVoiceFieldSlot"
        active: MainWindow.provider_index === 0 || MainWindow.provider_index === 3
        visible: active
        width: parent.width
        sourceComponent: Component { ServiceVoiceField {} }
    }
    Loader {
        objectName: "ServicePageNoticeSlot"
        active: MainWindow.voice_settings_message.length > 0
        visible: active
        width: parent.width
        sourceComponent: Component { ServicePageNotice {} }
    }
    KeyStorageNote {
        width: parent.width
    }
}
