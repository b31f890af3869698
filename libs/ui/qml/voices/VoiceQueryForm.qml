import QtQuick
import Zorvel.Ui

// The Doubao lookup form of the voice library page: the identifier kind (existing prepaid slot
// or post-paid custom name), the identifier field, the "查询音色" button and a note. It keeps no
// data: kind and identifier are the page's, linked with the main window. Its three Tab stops
// are the kind (one stop; Left, Right and Space choose), the field and the button.
Item {
    id: root

    required property Item library

    readonly property bool postpaid: library.voice_lookup_postpaid
    readonly property bool query_running: library.voice_query_running
    readonly property alias kind_focused: kind_scope.activeFocus
    readonly property alias field: field
    readonly property alias query_button: query_button

    implicitHeight: 36 + 8 + field_row.height + 8 + note.implicitHeight

    // A pointer choice of the kind (false: prepaid slot, true: post-paid name).
    function choose_kind(postpaid) {
        kind_scope.forceActiveFocus(Qt.MouseFocusReason)
        if (!root.query_running)
            root.library.set_lookup_postpaid(postpaid)
    }

    Item {
        id: kind_scope
        objectName: "VoiceQueryKind"
        width: root.width
        height: 36
        activeFocusOnTab: true

        Keys.onPressed: event => {
            if (event.key !== Qt.Key_Left && event.key !== Qt.Key_Right && event.key !== Qt.Key_Space) {
                event.accepted = false
                return
            }
            event.accepted = true
            if (root.query_running)
                return
            if (event.key === Qt.Key_Left)
                root.library.set_lookup_postpaid(false)
            else if (event.key === Qt.Key_Right)
                root.library.set_lookup_postpaid(true)
            else
                root.library.set_lookup_postpaid(!root.postpaid)
        }

        Rectangle {
            objectName: "VoiceQueryKindFocusOutline"
            x: -3
            y: -3
            width: choice.width + 6
            height: 42
            radius: 12
            color: "transparent"
            border.width: kind_scope.activeFocus && FocusCues.keyboard ? 3 : 0
            border.color: ThemePalette.accent_tint_30
        }
        SegmentedChoice {
            id: choice
            objectName: "VoiceQueryKindChoice"
            first_label: Tr.pick("已有预付费槽位", "Existing prepaid slot")
            second_label: Tr.pick("后付费自定义名称", "Postpaid custom name")
            second_selected: root.postpaid
            keyboard_current: kind_scope.activeFocus
            tab_stops: false
            onOption_chosen: second => root.choose_kind(second)
        }
    }

    Item {
        id: field_row
        y: 44
        width: root.width
        height: Math.max(field.implicitHeight, 36)

        InputField {
            id: field
            objectName: "VoiceQueryField"
            width: Math.max(160, root.width - 120)
            height: implicitHeight
            text: root.library.voice_lookup_id
            accessible_label: root.postpaid ? Tr.pick("豆包自定义名称", "Doubao custom name") : Tr.pick("豆包槽位 ID", "Doubao slot ID")
            placeholder: root.postpaid ? "ZorvelVoice01" : "S_…"
            onEdited: text => root.library.set_lookup_id(text)
        }
        AppButton {
            id: query_button
            objectName: "VoiceQueryButton"
            x: field.width + 8
            width: 112
            height: 36
            variant: "secondary"
            enabled: root.library.voice_lookup_allowed
            text: Tr.pick("查询音色", "Query voice")
            onClicked: root.library.voice_lookup_requested()
        }
    }

    AppText {
        id: note
        objectName: "VoiceQueryNote"
        y: field_row.y + field_row.height + 8
        width: root.width
        height: implicitHeight
        text: Tr.pick("这里只查询已有音色，不会上传音频或启用槽位。", "This queries an existing voice without uploading audio or activating a slot.")
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
}
