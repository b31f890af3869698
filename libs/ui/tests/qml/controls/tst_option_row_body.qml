import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The option row body: geometry, colours, accessible labels and activation.
Item {
    id: root
    width: 500
    height: 300

    Item {
        id: keys_parent
        anchors.fill: parent
        property var passed: []
        Keys.onPressed: event => passed.push(event.key)
        OptionRowBody { id: row; x: 7; y: 10; width: 300; title: "Gemini Live" }
    }
    Text { id: m14; visible: false; font.pixelSize: 14 }
    Text { id: m12; visible: false; font.pixelSize: 12 }
    SignalSpy { id: clicks; target: row; signalName: "clicked" }

    TestCase {
        name: "OptionRowBody"
        when: windowShown

        function init() {
            Harness.set_dark_mode(false)
            MainWindow.english_ui = false
            mouseMove(root, 490, 290)
            row.enabled = true
            row.subtitle = ""
            row.selected = false
            row.dimmed = false
            row.highlighted = false
            row.show_key_mark = false
            row.fill_width = false
            row.title = "Gemini Live"
            keys_parent.forceActiveFocus()
            keys_parent.passed = []
            clicks.clear()
        }

        function test_geometry_data() {
            return [
                { tag: "one line", subtitle: "", key: false, height: 40, title_y: 9.5, glyph_y: 11, title_x: 10 },
                { tag: "two lines", subtitle: "已配置密钥", key: false, height: 55, title_y: 8, glyph_y: 18.5, title_x: 10 },
                { tag: "key mark", subtitle: "", key: true, height: 40, title_y: 9.5, glyph_y: 11, title_x: 38 },
                { tag: "key mark two lines", subtitle: "已配置", key: true, height: 55, title_y: 8, glyph_y: 18.5, title_x: 38 },
            ]
        }
        function test_geometry(data) {
            row.subtitle = data.subtitle
            row.show_key_mark = data.key
            row.selected = true
            compare(row.height, data.height)
            const title = findChild(row, "OptionRowTitle")
            compare([title.x, title.y, title.height], [data.title_x, data.title_y, 21])
            const check = findChild(row, "OptionRowCheckMark")
            compare([check.x, check.y, check.visible], [300 - 28, data.glyph_y, true])
            const key = findChild(row, "OptionRowKeyMark")
            compare([key.x, key.y, key.visible], [10, data.glyph_y, data.key])
            const subtitle = findChild(row, "OptionRowSubtitle")
            compare(subtitle.visible, data.subtitle.length > 0)
            if (data.subtitle.length > 0)
                compare([subtitle.x, subtitle.y, subtitle.height], [10, 29, 18])
            m14.font.weight = 500
            m14.text = row.title
            m12.text = data.subtitle
            compare(row.minimum_width, Math.max(m14.implicitWidth, m12.implicitWidth) + (data.key ? 76 : 48))
            row.fill_width = true
            compare(row.minimum_width, 0)
            compare(title.width, 300 - data.title_x - 38)
        }

        function test_colours_data() {
            return [
                { tag: "enabled light", dark: false, enabled: true, dimmed: false, title: "#111111" },
                { tag: "disabled light", dark: false, enabled: false, dimmed: false, title: "#6B6B6B" },
                { tag: "dimmed light", dark: false, enabled: true, dimmed: true, title: "#6B6B6B" },
                { tag: "enabled dark", dark: true, enabled: true, dimmed: false, title: "#ECECEC" },
                { tag: "dimmed dark", dark: true, enabled: true, dimmed: true, title: "#A1A1A1" },
            ]
        }
        function test_colours(data) {
            Harness.set_dark_mode(data.dark)
            row.enabled = data.enabled
            row.dimmed = data.dimmed
            verify(Colours.same(findChild(row, "OptionRowTitle").color, Colours.design(data.title)))
            mouseMove(row, 20, 20)
            const fill = findChild(row, "OptionRowBackground").color
            const tint = data.enabled ? (data.dark ? "#ECECEC0D" : "#1111110D") : "transparent"
            tryVerify(() => Colours.same(findChild(row, "OptionRowBackground").color, Colours.design(tint)), 3000)
            row.highlighted = true
            const outline = findChild(row, "OptionRowFocusOutline")
            verify(outline.visible)
            verify(Colours.same(outline.border.color, Colours.design(data.dark ? "#5A8CF0A6" : "#2F6FEBA6")))
        }

        function test_accessible_labels_data() {
            return [
                { tag: "zh plain", english: false, subtitle: "", selected: false, label: "Gemini Live" },
                { tag: "zh subtitle selected", english: false, subtitle: "已配置密钥", selected: true, label: "Gemini Live · 已配置密钥 · 已选择" },
                { tag: "en selected", english: true, subtitle: "", selected: true, label: "Gemini Live · Selected" },
            ]
        }
        function test_accessible_labels(data) {
            MainWindow.english_ui = data.english
            row.subtitle = data.subtitle
            row.selected = data.selected
            const nodes = Harness.accessible_nodes(row)
            compare(nodes[0].role + ":" + nodes[0].name, "list item:" + data.label)
            compare(nodes[0].selected, data.selected === true)
            // The row's label carries its texts: a screen reader meets no text nodes inside it (a
            // list of rows holds the rows alone, so "n of m" counts rows).
            const tree = Harness.accessible_tree(row.Window.window)
            compare(tree.filter(n => n.role === "list item").map(n => n.name), [data.label])
            compare(tree.filter(n => n.parent_role === "list item").map(n => n.role + ":" + n.name), [])
            compare(tree.filter(n => n.role === "text" && (n.name === "Gemini Live" || n.name === data.subtitle)).length, 0)
        }

        function test_activation_only_while_enabled() {
            mouseMove(row)
            mouseClick(row)
            verify(Harness.accessible_press(findChild(row, "OptionRowBackground")))
            keyClick(Qt.Key_Tab)
            verify(row.keyboard_focused)
            keys_parent.passed = []
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Down)
            compare(clicks.count, 4)
            compare(keys_parent.passed, [Qt.Key_Down])
            row.enabled = false
            verify(!row.keyboard_focused)
            mouseClick(row)
            Harness.accessible_press(findChild(row, "OptionRowBackground"))
            compare(clicks.count, 4)
            row.dimmed = true
            row.enabled = true
            mouseClick(row)
            compare(clicks.count, 5)
        }
    }
}
