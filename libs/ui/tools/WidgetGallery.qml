import QtQuick
import Zorvel.Ui

// The shared widgets in their states, for screenshots (zorvel_ui_screenshot --gallery).
Window {
    id: gallery
    width: 1260
    height: 880
    color: ThemePalette.background
    title: "Zorvel widgets"

    component Caption: Text {
        color: ThemePalette.text_muted
        font.pixelSize: 11
    }

    // Column 1: texts, navigation entries, icons, spinner.
    Column {
        x: 20
        y: 20
        width: 280
        spacing: 10

        Caption { text: "AppText" }
        AppText {
            width: 280
            text: Tr.pick("字幕正在生成，请稍候片刻。这一段较长的文字会自动换行显示。",
                          "Captions are on their way. This longer sentence wraps onto more lines.")
            font_size: 14
            color: ThemePalette.text
            wrap: Text.WordWrap
            height: implicitHeight
        }
        Row {
            spacing: 40
            AppText { text: Tr.pick("等待中", "Waiting"); font_size: 13; color: ThemePalette.text; show_caret: true }
            AppText { text: ""; font_size: 13; color: ThemePalette.text; show_caret: true }
        }
        Caption { text: "NavIcon" }
        NavIcon { width: 232; name: "wave"; text: Tr.pick("会议翻译", "Meeting translation"); active: true }
        NavIcon { width: 232; name: "clock"; text: Tr.pick("历史记录", "History") }
        NavIcon { width: 232; height: 34; text: Tr.pick("未命名会话", "Untitled session") }
        Row {
            spacing: 6
            Repeater {
                model: ["wave", "clock", "settings", "globe", "headphones", "monitor", "user", "receipt"]
                NavIcon { width: 30; name: modelData }
            }
        }
        Caption { text: "GlyphIcon / ButtonGlyph / ChevronIcon / RouteStatusMark" }
        Row {
            spacing: 8
            Repeater {
                model: ["return", "mic", "speaker", "key", "card", "monitor", "user", "shield", "alert"]
                GlyphIcon { name: modelData }
            }
        }
        Row {
            spacing: 8
            Repeater {
                model: ["refresh", "play", "stop", "search", "trash", "close", "copy", "download", "wave"]
                ButtonGlyph { icon: modelData }
            }
        }
        Row {
            spacing: 14
            ChevronIcon { width: 10; height: 6; anchors.verticalCenter: parent.verticalCenter }
            ChevronIcon { width: 20; height: 12; anchors.verticalCenter: parent.verticalCenter }
            RouteStatusMark { width: 18; height: 24; ok: true }
            RouteStatusMark { width: 18; height: 24; ok: false }
            ScrollArrowButton { up: true; anchors.verticalCenter: parent.verticalCenter }
            ScrollArrowButton { up: false; anchors.verticalCenter: parent.verticalCenter }
            BusyIndicator { anchors.verticalCenter: parent.verticalCenter }
            BusyIndicator { compact: true; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    // Column 2: buttons.
    Column {
        x: 330
        y: 20
        width: 280
        spacing: 10

        Caption { text: "AppButton" }
        Repeater {
            model: ["primary", "secondary", "danger", "danger-ghost", "dark", "link", "ghost"]
            Row {
                spacing: 10
                AppButton { width: 130; height: 30; variant: modelData; text: modelData }
                AppButton { width: 130; height: 30; variant: modelData; text: Tr.pick("不可用", "Disabled"); enabled: false }
            }
        }
        Row {
            spacing: 10
            AppButton { width: 90; height: 30; variant: "secondary"; icon: "refresh"; text: Tr.pick("重试", "Retry") }
            AppButton { width: 90; height: 30; variant: "ghost"; icon: "copy"; text: Tr.pick("复制", "Copy") }
            AppButton { width: 30; height: 30; variant: "ghost"; icon: "close" }
        }
        Row {
            spacing: 10
            AppButton { width: 80; height: 30; variant: "secondary"; text: Tr.pick("选择", "Pick"); show_chevron: true }
            AppButton { width: 36; height: 36; variant: "ghost"; mark: "swap" }
            AppButton { width: 36; height: 36; variant: "ghost"; mark: "sun" }
            AppButton { width: 36; height: 36; variant: "ghost"; mark: "moon" }
        }
        AppButton { width: 160; height: 39; variant: "primary"; text: Tr.pick("下一步", "Next"); show_arrow: true }
        AppButton {
            width: label_width + 68
            height: 42
            radius: 21
            variant: "primary"
            icon: "play"
            label_font_weight: 600
            text: Tr.pick("开始翻译", "Start translating")
        }
        AppButton { width: 170; height: 39; variant: "secondary"; icon: "wave"; text: Tr.pick("开始会议翻译", "Start translating") }
    }

    // Column 3: badges, banner, drop-down fields.
    Column {
        x: 640
        y: 20
        width: 300
        spacing: 10

        Caption { text: "StatusBadge" }
        Flow {
            width: 300
            spacing: 8
            StatusBadge { tone: "idle"; label: Tr.pick("未开始", "Not started") }
            StatusBadge { tone: "connecting"; label: Tr.pick("连接中", "Connecting") }
            StatusBadge { tone: "live"; label: Tr.pick("翻译中", "Translating"); detail_text: "03:25"; show_detail: true }
            StatusBadge { tone: "danger"; label: Tr.pick("连接失败", "Failed") }
            StatusBadge { tone: "success"; label: Tr.pick("已完成", "Done") }
            StatusBadge { tone: "warning"; label: "warning" }
        }
        Caption { text: "ConnectionErrorBanner" }
        ConnectionErrorBanner { width: 300; service_name: "Gemini Live" }
        Caption { text: "DropdownField" }
        Row {
            spacing: 10
            DropdownField { width: natural_width; title: Tr.pick("我说", "I speak"); value: "中文" }
            DropdownField { width: natural_width; title: Tr.pick("对方说", "They speak"); value: "English"; expanded: true }
        }
        DropdownField { width: natural_width; title: Tr.pick("我说", "I speak"); value: "中文"; enabled: false }
        Caption { text: "AnchoredDropdownField" }
        AnchoredDropdownField { width: 260; label: Tr.pick("麦克风", "Microphone"); detail: "USB Audio Device" }
        AnchoredDropdownField { width: 260; label: Tr.pick("扬声器", "Speaker"); enabled: false }
    }

    // Column 4: input, rows, switch, scroll bar, titles.
    Column {
        x: 970
        y: 20
        width: 270
        spacing: 10

        Caption { text: "InputField" }
        InputField { width: 270; placeholder: Tr.pick("搜索会话", "Search sessions"); show_search_icon: true; clearable: true }
        InputField { width: 270; text: "sk-live-123456"; clearable: true; show_search_icon: true }
        InputField { width: 270; text: "sk-123"; password: true; error_text: Tr.pick("密钥格式不正确", "The key format is not valid") }
        InputField { width: 270; height: 70; multiline: true; placeholder: Tr.pick("朗读文本", "Reading text") }
        Caption { text: "OptionRowBody" }
        OptionRowBody { width: 270; title: "Gemini Live"; selected: true }
        OptionRowBody { width: 270; title: "OpenAI Realtime"; subtitle: Tr.pick("未配置密钥", "No key set"); highlighted: true }
        OptionRowBody { width: 270; title: Tr.pick("管理服务与密钥…", "Manage services and keys…"); show_key_mark: true }
        OptionRowBody { width: 270; title: Tr.pick("不可用的设备", "Unavailable device"); enabled: false }
        Caption { text: "SegmentedChoice" }
        SegmentedChoice { first_label: Tr.pick("浅色", "Light"); second_label: Tr.pick("深色", "Dark"); second_selected: ThemePalette.dark }
        Row {
            spacing: 16
            PageScrollBar { height: 120; visible_length: 120; scroll_max: 240; viewport_y: -80 }
            Column {
                width: 230
                SectionTitle { width: 230; height: 40; title: Tr.pick("音频设备", "Audio devices") }
                TitleCaption {
                    width: 230
                    title: Tr.pick("界面语言", "Interface language")
                    caption: Tr.pick("切换后立即生效。", "Takes effect at once.")
                }
            }
        }
    }
}
