import QtQuick
import Zorvel.Ui

// The text input of every screen: a box with the editable text and its placeholder, an optional
// search glyph, an optional clear action, a focus outline while the text area has focus and an
// optional error line under the box, said to a screen reader as it appears. `edited` reports
// user changes only (typing, the clear action, an assistive technology's set-value); a host
// writing `text` reports nothing. `focus_input()` moves the keyboard focus into the text area.
Item {
    id: root

    // The text lives in a hidden store that the field changes through its own editing
    // functions, so a user's edit keeps a host's binding on `text`: a later change of the bound
    // value still reaches the field.
    property alias text: store.text
    property string placeholder: ""
    property string accessible_label: ""
    property string error_text: ""
    property bool clearable: false
    property bool show_search_icon: false
    property bool password: false
    property bool multiline: false
    property bool read_only: false
    property bool intercept_tab: false

    readonly property bool has_error: error_text.length > 0
    // What a screen reader calls the text area: its label, else the placeholder it shows.
    readonly property string accessible_name: accessible_label.length > 0 ? accessible_label : placeholder
    readonly property Item text_area: multiline ? multi_line : single_line
    readonly property bool has_focus: single_line.activeFocus || multi_line.activeFocus
    readonly property real box_height: height - (has_error ? 20 : 0)
    readonly property real left_inset: show_search_icon ? 34 : 12
    readonly property real right_inset: clearable ? 40 : 12
    readonly property real top_inset: multiline ? 8 : 0
    readonly property real area_height: multiline ? box_height - 16 : box_height

    signal accepted(string text)
    signal edited(string text)
    signal tab_pressed(bool shift)

    implicitWidth: 200
    implicitHeight: (multiline ? 96 : 38) + (has_error ? 20 : 0)

    function focus_input() {
        (multiline ? multi_line : single_line).forceActiveFocus(Qt.OtherFocusReason)
    }

    function clear() {
        store.clear()
        root.edited("")
        root.focus_input()
    }

    // A change of the text area's text that did not come from `text`: the user's (or an
    // assistive technology's). A read-only field refuses it and shows `text` again.
    function take_edit(area) {
        if (area.text === root.shown_text)
            return
        if (root.read_only) {
            area.text = Qt.binding(() => root.shown_text)
            return
        }
        const value = area.text
        root.storing = true
        store.clear()
        store.insert(0, value)
        root.storing = false
        root.shown_text = store.text
        // An assistive technology writes the text area's text itself, which ends the link.
        area.text = Qt.binding(() => root.shown_text)
        root.edited(root.text)
    }

    function handle_key(event) {
        if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab) {
            event.accepted = false
            return
        }
        const backward = event.key === Qt.Key_Backtab || (event.modifiers & Qt.ShiftModifier) !== 0
        if (root.intercept_tab) {
            event.accepted = true
            root.tab_pressed(backward)
        } else if (root.multiline) {
            // A multi-line field types no tab: Tab and Shift+Tab go on along the focus chain.
            event.accepted = true
            const next = multi_line.nextItemInFocusChain(!backward)
            if (next && next !== multi_line)
                next.forceActiveFocus(backward ? Qt.BacktabFocusReason : Qt.TabFocusReason)
        } else {
            event.accepted = false
        }
    }

    TextEdit {
        id: store
        visible: false
        textFormat: TextEdit.PlainText
        onTextChanged: if (!root.storing) root.shown_text = text
    }
    // What the text areas show: the store's text, taken over once a change is complete.
    property string shown_text: ""
    property bool storing: false
    Component.onCompleted: shown_text = store.text

    Rectangle {
        objectName: "InputFieldFocusOutline"
        x: -3
        y: -3
        width: root.width + 6
        height: root.box_height + 6
        radius: 12
        color: "transparent"
        border.width: 3
        border.color: ThemePalette.accent_tint_30
        visible: root.has_focus
    }

    Rectangle {
        id: box
        objectName: "InputFieldBox"
        width: root.width
        height: root.box_height
        radius: 8
        color: ThemePalette.surface
        border.width: 1
        border.color: root.has_error ? ThemePalette.danger : (root.has_focus ? ThemePalette.accent : ThemePalette.border)

        Text {
            objectName: "InputFieldPlaceholder"
            x: root.left_inset
            y: root.top_inset
            width: Math.max(0, root.width - root.left_inset - root.right_inset)
            height: root.area_height
            text: root.text.length === 0 ? root.placeholder : ""
            color: ThemePalette.text_muted
            font.pixelSize: 14
            verticalAlignment: root.multiline ? Text.AlignTop : Text.AlignVCenter
            wrapMode: root.multiline ? Text.WordWrap : Text.NoWrap
            elide: root.multiline ? Text.ElideNone : Text.ElideRight
            textFormat: Text.PlainText
            // The editor says it as its description.
            Accessible.ignored: true
        }

        // The text area: one line, or several with `multiline` (the other one stays hidden).
        TextInput {
            id: single_line
            objectName: "InputFieldText"
            visible: !root.multiline
            x: root.left_inset
            y: root.top_inset
            width: Math.max(0, root.width - root.left_inset - root.right_inset)
            height: root.area_height
            text: root.shown_text
            color: ThemePalette.text
            font.pixelSize: 14
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            readOnly: root.read_only
            // A password field shows every character as U+25CF at once, refuses copy and cut,
            // and tells input methods that the text is sensitive.
            echoMode: root.password ? TextInput.Password : TextInput.Normal
            // Assistive technology sees a password field and the mask, never the text.
            property bool masked_text: root.password
            passwordCharacter: "\u25CF"
            passwordMaskDelay: 0
            inputMethodHints: root.password
                ? (Qt.ImhSensitiveData | Qt.ImhHiddenText | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                : Qt.ImhNone
            // A tab stop while it is the field's editor. Not bound to `visible`: a host that hides
            // the focused field (its page put away) would turn this off on the active focus item,
            // which Qt refuses with a warning; the toolkit's Tab passes over hidden items anyway.
            activeFocusOnTab: !root.multiline
            selectByMouse: true
            onTextChanged: root.take_edit(single_line)
            onAccepted: root.accepted(root.text)
            Keys.onPressed: event => root.handle_key(event)
            Accessible.role: Accessible.EditableText
            Accessible.name: root.accessible_name
            Accessible.description: root.placeholder
            // The password state comes from `masked_text` (masked_text_accessibility.cpp): Qt Quick
            // would drop the field's name along with it.
            Accessible.readOnly: root.read_only
        }
        TextEdit {
            id: multi_line
            objectName: "InputFieldText"
            visible: root.multiline
            x: root.left_inset
            y: root.top_inset
            width: Math.max(0, root.width - root.left_inset - root.right_inset)
            height: root.area_height
            text: root.shown_text
            color: ThemePalette.text
            font.pixelSize: 14
            wrapMode: TextEdit.WordWrap
            clip: true
            readOnly: root.read_only
            activeFocusOnTab: root.multiline  // as the one-line editor's
            selectByMouse: true
            // Never masked; declared so that the area is read as the one-line editor is
            // (masked_text_accessibility.cpp): by characters, words, sentences and its lines.
            property bool masked_text: false
            onTextChanged: root.take_edit(multi_line)
            Keys.onPressed: event => root.handle_key(event)
            Accessible.role: Accessible.EditableText
            Accessible.name: root.accessible_name
            Accessible.description: root.placeholder
            Accessible.readOnly: root.read_only
            Accessible.multiLine: true
        }

        Loader {
            objectName: "InputFieldSearchIcon"
            active: root.show_search_icon
            x: 12
            y: (root.box_height - 16) / 2
            sourceComponent: ButtonGlyph {
                width: 16
                height: 16
                icon: "search"
                color: ThemePalette.text_muted
            }
        }

        Loader {
            objectName: "InputFieldClearAction"
            active: root.clearable && root.text.length > 0
            x: root.width - 34
            y: 4
            sourceComponent: Component {
                AppButton {
                    objectName: "InputFieldClearButton"
                    width: 30
                    height: 30
                    variant: "ghost"
                    icon: "close"
                    accessible_label: Tr.pick("清除搜索", "Clear search")
                }
            }
            onLoaded: {
                const button = item
                button.clicked.connect(root.clear)
            }
        }
    }

    Loader {
        objectName: "InputFieldErrorMessage"
        active: root.has_error
        y: root.box_height + 5
        x: (root.width - width) / 2
        sourceComponent: Component {
            Text {
                height: 15
                color: ThemePalette.danger
                font.pixelSize: 12
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        onLoaded: {
            const message = item
            message.text = Qt.binding(() => root.error_text)
        }
    }
    // An error is said as it appears, whatever has the focus.
    Announced {
        text: root.error_text
    }
}
