import QtQuick
import Zorvel.Ui

// A settings row whose select box opens the main window's shared option list: title and wrapped
// caption at the left, a 260 × 38 box with the value and a chevron at the right. Activation (a
// click, Space, Return, Up or Down while focused, the accessibility expand action) raises
// `toggle_list`; Tab and Shift+Tab go on along the focus chain as from any other control. The
// box's window rectangle is reported through `anchor_changed` when created and whenever it
// moves. It takes keyboard focus when `focus_request` turns true, or through `take_focus()`.
// The list it opened is the shared one of mode `list_mode`: Tab or Shift+Tab there closes the
// list and moves the focus on from the row as those keys would from its box, so the list sits
// in the focus chain where the row is. A screen reader reads the box with its value.
Rectangle {
    id: row

    property string label: ""
    property string caption: ""
    property string value_text: ""
    property bool list_open: false
    property bool focus_request: false

    readonly property bool has_focus: focus_target.activeFocus
    readonly property bool highlighted: has_focus || list_open

    // The mode of the shared option list that this row opens (-1: none).
    property int list_mode: -1

    signal toggle_list()
    signal anchor_changed(real x, real y, real width, real height)

    function take_focus() {
        focus_target.forceActiveFocus(Qt.OtherFocusReason)
    }
    function activate() {
        if (row.enabled)
            row.toggle_list()
    }
    // The focus on to the next (or, `backward`, the previous) control from the box.
    function tab_on(backward: bool) {
        const next = focus_target.nextItemInFocusChain(!backward)
        if (next && next !== focus_target)
            next.forceActiveFocus(backward ? Qt.BacktabFocusReason : Qt.TabFocusReason)
    }

    Connections {
        target: Root.option_list
        enabled: row.list_mode >= 0
        function onTab_movesChanged() {
            if (Root.option_list.tab_moves > 0 && Root.option_list.mode === row.list_mode && row.enabled)
                row.tab_on(Root.option_list.tab_back)
        }
    }

    // An empty caption takes no room (the text element keeps one line's height even empty).
    height: Math.max((caption.length > 0 ? caption_text.implicitHeight : 0) + 23, 38) + 25
    color: "transparent"

    onFocus_requestChanged: {
        if (focus_request && enabled)
            take_focus()
    }

    // ---- The box's place in the window: reported at once and after every move of the row or
    // of any enclosing item (scrolling included).
    property var watched: []
    property bool watching: false
    function report_anchor() {
        if (!watching)
            return
        const p = box.mapToItem(null, 0, 0)
        row.anchor_changed(p.x, p.y, 260, 38)
    }
    function watch_ancestors() {
        for (const item of watched) {
            item.xChanged.disconnect(report_anchor)
            item.yChanged.disconnect(report_anchor)
            item.parentChanged.disconnect(rewatch)
        }
        const list = []
        for (let item = row; item; item = item.parent) {
            item.xChanged.connect(report_anchor)
            item.yChanged.connect(report_anchor)
            item.parentChanged.connect(rewatch)
            list.push(item)
        }
        watched = list
    }
    function rewatch() {
        watch_ancestors()
        report_anchor()
    }
    onWidthChanged: report_anchor()
    onHeightChanged: report_anchor()
    Component.onCompleted: {
        watching = true
        watch_ancestors()
        report_anchor()
    }
    Component.onDestruction: {
        watching = false
        for (const item of watched) {
            item.xChanged.disconnect(report_anchor)
            item.yChanged.disconnect(report_anchor)
            item.parentChanged.disconnect(rewatch)
        }
        watched = []
    }

    Rectangle {
        objectName: "AnchoredSettingRowDivider"
        y: row.height - 1
        width: row.width
        height: 1
        color: ThemePalette.border
    }
    AppText {
        objectName: "AnchoredSettingRowTitle"
        accessible_role: Accessible.NoRole
        y: 12
        width: Math.max(row.width - 276, 0)
        height: 21
        text: row.label
        font_size: 14
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: caption_text
        objectName: "AnchoredSettingRowCaption"
        accessible_role: Accessible.Paragraph
        y: 35
        width: Math.max(row.width - 276, 0)
        height: implicitHeight
        text: row.caption
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    Rectangle {
        id: box
        objectName: "AnchoredSettingRowBox"
        x: row.width - 260
        y: (row.height - 1 - 38) / 2
        width: 260
        height: 38
        radius: 8
        color: ThemePalette.surface
        border.width: 1
        border.color: row.highlighted ? ThemePalette.accent : ThemePalette.border
        // A combo box with its value, its open state and the expand action
        // (button_accessibility.hpp); the expand action runs the markup's press handler.
        AccessibleTraits.kind: AccessibleTraits.Button
        AccessibleTraits.expandable: true
        AccessibleTraits.expanded: row.list_open
        AccessibleTraits.value: row.value_text
        Accessible.role: Accessible.ComboBox
        // Named with its value, as a screen reader reads no value of a combo box of its own.
        Accessible.name: row.label + " " + row.value_text
        Accessible.onPressAction: row.activate()

        Rectangle {
            objectName: "AnchoredSettingRowFocusFrame"
            x: -3
            y: -3
            width: 266
            height: 44
            radius: 11
            color: "transparent"
            border.width: 3
            border.color: ThemePalette.accent_tint_30
            visible: row.highlighted
        }
        Text {
            objectName: "AnchoredSettingRowValue"
            x: 12
            width: 216
            height: 38
            text: row.value_text
            color: row.enabled ? ThemePalette.text : ThemePalette.text_muted
            font.pixelSize: 14
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        LinePath {
            x: 238
            y: 16
            width: 10
            height: 5
            view_width: 10
            view_height: 5
            filled: true
            stroke_color: ThemePalette.text_muted
            path: "M0 0 L5 5 L10 0 L8 0 L5 3 L2 0 Z"
        }
        MouseArea {
            anchors.fill: parent
            enabled: row.enabled
            onPressed: focus_target.forceActiveFocus(Qt.MouseFocusReason)
            onClicked: row.activate()
        }
        Item {
            id: focus_target
            objectName: "AnchoredSettingRowFocus"
            width: 0
            height: 38
            enabled: row.enabled
            activeFocusOnTab: enabled
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                           || event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                    event.accepted = true
                    if (!event.isAutoRepeat)
                        row.activate()
                } else {
                    event.accepted = false
                }
            }
        }
    }
}
