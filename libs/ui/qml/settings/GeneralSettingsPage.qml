import QtQuick
import Zorvel.Ui

// The general tab: interface language and theme, running the first-run wizard again, and the
// version with the settings file's path.
SettingsPageFrame {
    id: page
    objectName: "GeneralSettingsPage"

    // The interface language: English for true. Writes and reports only a change.
    function choose_language(english: bool) {
        if (MainWindow.english_ui === english)
            return
        MainWindow.english_ui = english
        MainWindow.ui_language_changed(english)
    }

    function choose_theme(dark: bool) {
        if (ThemePalette.dark === dark)
            return
        ThemePalette.set_dark_mode(dark)
        MainWindow.appearance_changed(dark)
    }

    // Closes the settings window and starts the first-run wizard again at its first step.
    function rerun_onboarding() {
        MainWindow.settings_open = false
        Root.onboarding_step = 0
        MainWindow.show_onboarding = true
    }

    SectionTitle {
        objectName: "GeneralAppearanceHeading"
        width: parent.width
        height: 31.5
        compact: true
        title: Tr.pick("外观", "Appearance")
    }
    SettingRow {
        objectName: "GeneralLanguageRow"
        width: parent.width
        title: Tr.pick("界面语言", "Interface language")
        caption: Tr.pick("只改变界面文字，不影响翻译语言", "Changes interface text only, not translation languages")
        control_width: language_choice.width

        SegmentedChoice {
            id: language_choice
            objectName: "GeneralLanguageChoice"
            first_label: "简体中文"
            second_label: "English"
            second_selected: MainWindow.english_ui
            onOption_chosen: second => page.choose_language(second)
        }
    }
    SettingRow {
        objectName: "GeneralThemeRow"
        width: parent.width
        title: Tr.pick("主题", "Theme")
        caption: Tr.pick("字幕区在深色下更适合长时间会议", "Dark mode is easier on the eyes in long meetings")
        control_width: theme_choice.width

        SegmentedChoice {
            id: theme_choice
            objectName: "GeneralThemeChoice"
            first_label: Tr.pick("浅色", "Light")
            second_label: Tr.pick("深色", "Dark")
            second_selected: ThemePalette.dark
            onOption_chosen: second => page.choose_theme(second)
        }
    }
    SectionTitle {
        objectName: "GeneralOnboardingHeading"
        width: parent.width
        height: 47.5
        title: Tr.pick("引导", "Onboarding")
    }
    SettingRow {
        objectName: "GeneralOnboardingRow"
        width: parent.width
        title: Tr.pick("重新运行首次启动引导", "Run onboarding again")
        caption: Tr.pick("重新检查权限、虚拟声卡和翻译服务", "Recheck permissions, virtual devices and translation service")
        control_width: start_button.width
        control_height: 30
        empty_height: 55

        AppButton {
            id: start_button
            objectName: "GeneralStartButton"
            width: label_width + 26
            height: 30
            variant: "secondary"
            text: Tr.pick("开始", "Start")
            onClicked: page.rerun_onboarding()
        }
    }
    SectionTitle {
        objectName: "GeneralAboutHeading"
        width: parent.width
        height: 47.5
        title: Tr.pick("关于", "About")
    }
    TitleCaption {
        objectName: "GeneralAboutBlock"
        width: parent.width
        show_divider: false
        title: "Zorvel"
        caption: Tr.pick("版本 0.1.0 · 设置文件", "Version 0.1.0 · Settings file") + " " + MainWindow.settings_file_text
    }
}
