import QtQuick
import Zorvel.Ui

// One personal-key provider on the translation-service page, used like a radio button: a circle
// (with the dot while chosen), the provider's name over its model, and a badge telling whether
// a key for it is stored. Activation asks the root to switch to the provider; it does nothing
// while a two-way translation or a venue session runs. `index`: 0 Doubao, 1 Gemini, 2 OpenAI,
// 3 Qwen.
ControlBody {
    id: row

    property string provider_name: ""
    property int index: 0

    readonly property string model_name: index === 0 ? Root.texts.doubao_model_name
        : index === 1 ? Root.texts.gemini_model_name
        : index === 2 ? Root.texts.openai_model_name
        : index === 3 ? Root.texts.qwen_model_name : ""
    readonly property bool key_configured: {
        const flag = Root.rows.row_at(MainWindow.provider_options, index)
        return flag === true
    }
    readonly property string key_state_text: key_configured ? Tr.pick("密钥已配置", "Key configured")
                                                            : Tr.pick("未配置", "Not set")
    readonly property bool selected: !MainWindow.managed_mode && MainWindow.provider_index === index
    readonly property bool row_enabled: !MainWindow.translating && !MainWindow.venue_active && MainWindow.signed_in
    readonly property bool has_focus: keys.activeFocus
    readonly property real divider_height: index >= 0 && index <= 2 ? 1 : 0
    readonly property real badge_width: badge_measure.implicitWidth + 20
    readonly property real text_width: Math.max(width - 50 - badge_width, 0)
    readonly property string accessible_label: provider_name + " · " + model_name + " · " + key_state_text

    function activate() {
        if (row_enabled)
            clicked()
    }
    function clicked() {
        Root.service_picker.choose_provider(index)
    }

    height: Math.max(model_line.implicitHeight + 23, 24) + 24 + divider_height
    color: row_enabled && pointer.containsMouse ? ThemePalette.text_tint_5 : "transparent"
    Behavior on color {
        ColorAnimation { duration: ThemePalette.animation_short; easing.type: Easing.Linear }
    }

    // The element that carries the radio role reports whether the row can be chosen
    // (button_accessibility.hpp).
    enabled: row_enabled
    Accessible.role: Accessible.RadioButton
    Accessible.name: accessible_label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: activate()
    onActivated: row.clicked()
    // Not the focus of the scope around it: Tab or a press gives it the focus.
    keys.focus: false

    Rectangle {
        objectName: "ProviderChoiceDivider"
        visible: row.divider_height > 0
        y: row.height - 1
        width: row.width
        height: 1
        color: ThemePalette.border
    }
    Rectangle {
        objectName: "ProviderChoiceFocusOutline"
        visible: row.keys.shows_focus
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: ThemePalette.accent_tint_65
    }
    Rectangle {
        objectName: "ProviderChoiceCircle"
        y: (row.height - row.divider_height - 18) / 2
        width: 18
        height: 18
        radius: 9
        color: "transparent"
        border.width: 1.5
        border.color: row.selected ? ThemePalette.accent : ThemePalette.text_tint_30

        Loader {
            active: row.selected
            sourceComponent: Component { ProviderChoiceSelectedMarker {} }
        }
    }
    AppText {
        objectName: "ProviderChoiceTitle"
        accessible_role: Accessible.NoRole
        x: 34
        y: 12
        width: row.text_width
        height: 21
        text: row.provider_name
        font_size: 14
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: model_line
        objectName: "ProviderChoiceModel"
        accessible_role: Accessible.NoRole
        x: 34
        y: 35
        width: row.text_width
        height: implicitHeight
        text: row.model_name
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    Rectangle {
        objectName: "ProviderChoiceBadge"
        x: row.width - row.badge_width
        y: (row.height - row.divider_height - 24) / 2
        width: row.badge_width
        height: 24
        radius: 12
        color: row.key_configured ? ThemePalette.success_tint_12 : ThemePalette.text_tint_5

        Text {
            id: badge_measure
            visible: false
            text: row.key_state_text
            font.pixelSize: 12
            font.weight: 500
            textFormat: Text.PlainText
        }
        Text {
            objectName: "ProviderChoiceBadgeLabel"
            anchors.fill: parent
            text: row.key_state_text
            color: row.key_configured ? ThemePalette.success : ThemePalette.text_muted
            font.pixelSize: 12
            font.weight: 500
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        enabled: row.row_enabled
        hoverEnabled: true
        onPressed: row.keys.take_press_focus()
        onClicked: row.clicked()
    }
}
