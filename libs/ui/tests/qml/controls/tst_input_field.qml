import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The text input: placeholder, error line, insets, clear action, Tab interception, Return,
// host writes against user edits, read-only.
Item {
    id: root
    width: 600
    height: 400

    Item {
        id: keys_parent
        anchors.fill: parent

        InputField {
            id: field
            x: 20
            y: 20
            width: 300
            placeholder: "搜索会话"
            accessible_label: "搜索"
            property var edits: []
            property var accepts: []
            property var tabs: []
            onEdited: text => edits.push(text)
            onAccepted: text => accepts.push(text)
            onTab_pressed: shift => tabs.push(shift)
        }
        InputField {
            id: multi
            x: 20
            y: 120
            width: 300
            multiline: true
            property var edits: []
            property var accepts: []
            onEdited: text => edits.push(text)
            onAccepted: text => accepts.push(text)
        }
    }

    TestCase {
        name: "InputField"
        when: windowShown

        function init() {
            Harness.set_dark_mode(false)
            MainWindow.english_ui = false
            field.text = ""
            field.error_text = ""
            field.clearable = false
            field.show_search_icon = false
            field.intercept_tab = false
            field.read_only = false
            field.password = false
            field.accessible_label = "搜索"
            multi.placeholder = ""
            multi.text = ""
            multi.read_only = false
            field.edits = []
            field.accepts = []
            field.tabs = []
            multi.edits = []
            multi.accepts = []
            keys_parent.forceActiveFocus()
        }

        function text_area(f) { return f.text_area }
        function box(f) { return findChild(f, "InputFieldBox") }

        // A focused field that its host hides (a page put away while the user typed in it)
        // writes nothing on the console; shown again, Tab reaches each field's one editor and
        // passes over the other, hidden one.
        function test_hidden_while_focused_data() {
            return [{ tag: "one line", f: field }, { tag: "several lines", f: multi }]
        }
        function test_hidden_while_focused(data) {
            failOnWarning(/activeFocusOnTab/)
            data.f.focus_input()
            verify(data.f.text_area.activeFocus)
            keys_parent.visible = false
            keys_parent.visible = true
            keys_parent.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(field.text_area.activeFocus, "Tab reaches the one-line field")
            keyClick(Qt.Key_Tab)
            verify(multi.text_area.activeFocus, "then the field of several lines")
        }

        function test_placeholder_shows_and_hides() {
            const placeholder = findChild(field, "InputFieldPlaceholder")
            compare(placeholder.text, "搜索会话")
            field.focus_input()
            keyClick(Qt.Key_A)
            compare(field.text, "a")
            compare(placeholder.text, "")
            keyClick(Qt.Key_Backspace)
            compare(field.text, "")
            compare(placeholder.text, "搜索会话")
            compare(field.edits, ["a", ""])
        }

        function test_error_text() {
            field.focus_input()
            verify(field.has_focus)
            verify(Colours.same(box(field).border.color, Colours.design("#2F6FEB")))
            compare([field.height, box(field).height], [38, 38])
            field.error_text = "密钥无效"
            compare(field.height, 58)
            compare([box(field).y, box(field).height], [0, 38])
            verify(Colours.same(box(field).border.color, Colours.design("#DC2626")))
            const message = findChild(field, "InputFieldErrorMessage")
            compare(message.item.text, "密钥无效")
            compare(message.y, 43)
            compare(message.x, (300 - message.item.implicitWidth) / 2)
            compare(message.item.height, 15)
            Harness.set_dark_mode(true)
            verify(Colours.same(box(field).border.color, Colours.design("#F06363")))
            verify(Colours.same(message.item.color, Colours.design("#F06363")))
            field.error_text = ""
            compare(field.height, 38)
            verify(Colours.same(box(field).border.color, Colours.design("#5A8CF0")))
        }

        function test_insets_data() {
            return [
                { tag: "plain", clearable: false, search: false, x: 12, right: 12 },
                { tag: "clearable empty", clearable: true, search: false, x: 12, right: 40 },
                { tag: "search glyph", clearable: false, search: true, x: 34, right: 12 },
                { tag: "both", clearable: true, search: true, x: 34, right: 40 },
            ]
        }
        function test_insets(data) {
            field.clearable = data.clearable
            field.show_search_icon = data.search
            const area = text_area(field)
            compare(area.x, data.x)
            compare(area.width, 300 - data.x - data.right)
            compare(findChild(field, "InputFieldPlaceholder").x, data.x)
            compare(findChild(field, "InputFieldClearAction").item, null)
            const icon = findChild(field, "InputFieldSearchIcon")
            compare(icon.item !== null, data.search)
            if (data.search)
                compare([icon.x, icon.y, icon.item.width], [12, 11, 16])
        }

        function clear_button() { return findChild(field, "InputFieldClearAction").item }

        function test_clear_action_by_click_and_space_data() {
            return [ { tag: "click", how: "click" }, { tag: "space", how: "space" }, { tag: "return", how: "return" } ]
        }
        function test_clear_action_by_click_and_space(data) {
            field.clearable = true
            field.focus_input()
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_I)
            const button = clear_button()
            verify(button !== null)
            compare([button.parent.x, button.parent.y, button.width, button.height], [266, 4, 30, 30])
            field.edits = []
            if (data.how === "click") {
                mouseMove(button)
                mouseClick(button)
            } else {
                keyClick(Qt.Key_Tab)
                verify(button.focused)
                keyClick(data.how === "space" ? Qt.Key_Space : Qt.Key_Return)
            }
            compare(field.text, "")
            compare(field.edits, [""])
            verify(field.has_focus)
            tryVerify(() => clear_button() === null, 3000)
        }

        function test_clear_action_accessible_name() {
            field.clearable = true
            field.text = "x"
            const nodes = Harness.accessible_nodes(findChild(field, "InputFieldClearAction"))
            compare(nodes.map(n => n.role + ":" + n.name), ["button:清除搜索"])
            MainWindow.english_ui = true
            compare(Harness.accessible_nodes(findChild(field, "InputFieldClearAction"))[0].name, "Clear search")
        }

        function test_tab_interception() {
            field.intercept_tab = true
            field.focus_input()
            keyClick(Qt.Key_Tab)
            verify(field.has_focus)
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(field.has_focus)
            compare(field.tabs, [false, true])
            field.intercept_tab = false
            keyClick(Qt.Key_Tab)
            verify(!field.has_focus)
            verify(multi.has_focus)
        }

        function test_return() {
            field.focus_input()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            compare(field.accepts, ["a", "a"])
            multi.focus_input()
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_C)
            compare(multi.text, "b\nc")
            compare(multi.accepts, [])
            compare(multi.edits, ["b", "b\n", "b\nc"])
            compare([multi.height, box(multi).height], [96, 96])
            compare(text_area(multi).y, 8)
        }

        Item {
            id: store
            property string value: "start"
            InputField {
                id: bound
                width: 200
                text: store.value
                onEdited: text => store.value = text
            }
        }
        function test_a_user_edit_keeps_the_hosts_binding() {
            bound.focus_input()
            keyClick(Qt.Key_End)
            keyClick(Qt.Key_S)
            compare(store.value, "starts")
            compare(bound.text, "starts")
            store.value = "written by the application"
            compare(bound.text, "written by the application")
            compare(bound.text_area.text, "written by the application")
            verify(Harness.accessible_set_value(bound.text_area, "from a screen reader"))
            compare(store.value, "from a screen reader")
            store.value = ""
            compare(bound.text_area.text, "")
        }

        function test_host_write_fires_nothing() {
            field.text = "from host"
            multi.text = "from host"
            compare(text_area(field).text, "from host")
            compare(text_area(multi).text, "from host")
            compare(field.edits, [])
            compare(multi.edits, [])
        }

        function test_read_only_refuses_typing_and_set_value() {
            field.text = "locked"
            field.read_only = true
            field.focus_input()
            verify(field.has_focus)
            keyClick(Qt.Key_X)
            compare(field.text, "locked")
            verify(Harness.accessible_set_value(text_area(field), "changed"))
            compare(text_area(field).text, "locked")
            compare(field.text, "locked")
            field.text = "host may still write"
            compare(text_area(field).text, "host may still write")
            compare(field.edits, [])
            field.read_only = false
            verify(Harness.accessible_set_value(text_area(field), "set value"))
            compare(field.text, "set value")
            compare(field.edits, ["set value"])
            // The link to `text` survives the request.
            field.text = "host again"
            compare(text_area(field).text, "host again")
            verify(Harness.accessible_set_value(text_area(multi), "two\nlines"))
            compare(multi.text, "two\nlines")
            compare(multi.edits, ["two\nlines"])
        }

        function test_accessible_text_input() {
            const nodes = Harness.accessible_nodes(field)
            verify(nodes.some(n => n.role === "text input" && n.name === "搜索"))
        }

        // A field without a label of its own is named by its placeholder, which stays its
        // name once text hides the placeholder.
        function test_accessible_name_falls_back_to_placeholder() {
            const named = () => Harness.accessible_nodes(multi).concat(Harness.accessible_nodes(field))
                .filter(n => n.role === "text input").map(n => n.name)
            field.accessible_label = ""
            multi.placeholder = "备注"
            compare(named(), ["备注", "搜索会话"])
            field.text = "abc"
            compare(named(), ["备注", "搜索会话"])
            field.accessible_label = "搜索"
            multi.placeholder = ""
            compare(named(), ["", "搜索"])
        }

        // What was typed is read back as a screen reader reads a field: its characters, the
        // caret and the selection; a password field offers only its mask.
        function test_screen_reader_reads_typed_text() {
            field.focus_input()
            for (const c of "abc")
                keyClick(c)
            let read = Harness.accessible_text(text_area(field))
            verify(read !== undefined && read !== null, "the field offers a text interface")
            compare(read.text, "abc")
            compare(read.count, 3)
            compare(read.caret, 3)
            text_area(field).select(1, 3)
            compare(Harness.accessible_text(text_area(field)).selection, [1, 3])
            field.password = true
            read = Harness.accessible_text(text_area(field))
            compare(read.text, "\u25CF\u25CF\u25CF")
        }
    }
}
