import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The two drop-down fields: natural width, the disabled field, activation, the anchored
// field's anchor reports and focus requests.
Item {
    id: root
    width: 600
    height: 400

    Item {
        id: keys_parent
        anchors.fill: parent
        property var passed: []
        Keys.onPressed: event => passed.push(event.key)

        DropdownField { id: field; x: 20; y: 20; title: "我说"; value: "中文" }
        Item {
            id: holder
            x: 30
            y: 100
            width: 400
            height: 100
            AnchoredDropdownField { id: anchored; x: 10; y: 5; width: 260; label: "麦克风"; detail: "USB Audio" }
        }
    }
    Text { id: m14; visible: false; font.pixelSize: 14 }
    Text { id: m14w; visible: false; font.pixelSize: 14; font.weight: 500 }
    SignalSpy { id: field_clicks; target: field; signalName: "clicked" }
    SignalSpy { id: anchored_clicks; target: anchored; signalName: "clicked" }
    SignalSpy { id: anchors_spy; target: anchored; signalName: "anchor_changed" }

    Component {
        id: fresh_field
        DropdownField { x: 20; y: 300; title: "They speak"; value: "Bahasa Indonesia" }
    }
    Component {
        id: fresh_anchored
        Item {
            x: 50
            y: 60
            property alias field: inner
            AnchoredDropdownField {
                id: inner
                x: 7
                y: 9
                width: 120
                label: "扬声器"
                property var reports: []
                onAnchor_changed: (x, y, width, height) => reports.push([x, y, width, height])
            }
        }
    }

    TestCase {
        name: "DropdownFields"
        when: windowShown

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            mouseMove(root, 590, 390)
            mouseMove(root, 592, 392)
            field.enabled = true
            field.expanded = false
            field.title = "我说"
            field.value = "中文"
            anchored.enabled = true
            anchored.expanded = false
            anchored.label = "麦克风"
            anchored.detail = "USB Audio"
            holder.x = 30
            holder.y = 100
            anchored.width = 260
            keys_parent.passed = []
            keys_parent.forceActiveFocus()
            tryVerify(() => !field.hovered && !anchored.hovered, 3000)
            field_clicks.clear()
            anchored_clicks.clear()
            anchors_spy.clear()
        }

        function test_natural_width_data() {
            return [
                { tag: "texts enabled", title: "我说", value: "中文", enabled: true },
                { tag: "texts disabled", title: "我说", value: "中文", enabled: false },
                { tag: "empty enabled", title: "", value: "", enabled: true, want: 46 },
                { tag: "empty disabled", title: "", value: "", enabled: false, want: 26 },
            ]
        }
        function test_natural_width(data) {
            field.title = data.title
            field.value = data.value
            field.enabled = data.enabled
            m14.text = data.title
            m14w.text = data.value
            const want = data.want !== undefined ? data.want
                                                 : m14.implicitWidth + m14w.implicitWidth + (data.enabled ? 46 : 26)
            compare(field.natural_width, want)
            compare(findChild(field, "MutedGlyph").item !== null, data.enabled)
            const node = Harness.accessible_nodes(field)[0]
            compare([node.role, node.name], ["button", data.title + " " + data.value])
        }

        // Narrower than its natural width, the field gives up its title first, then its value;
        // what shows of both ends within the field, before the chevron.
        function test_narrow_field_data() {
            return [
                { tag: "natural", short_by: 0, title_cut: false, value_cut: false },
                { tag: "title cut", short_by: 20, title_cut: true, value_cut: false },
                { tag: "title gone, value cut", short_by: 120, title_cut: true, value_cut: true },
            ]
        }
        function test_narrow_field(data) {
            const narrow = createTemporaryObject(fresh_field, root)
            narrow.width = narrow.natural_width - data.short_by
            const title = findChild(narrow, "DropdownFieldTitle")
            const value = findChild(narrow, "DropdownFieldValue")
            waitForRendering(narrow)
            compare(title.truncated, data.title_cut)
            compare(value.truncated, data.value_cut)
            const glyph = findChild(narrow, "MutedGlyph")
            verify(value.mapToItem(narrow, value.width, 0).x <= glyph.mapToItem(narrow, 0, 0).x,
                   "the value ends before the chevron")
            verify(glyph.mapToItem(narrow, glyph.width, 0).x <= narrow.width, "the chevron lies within the field")
        }

        function test_field_activation_and_disabled() {
            mouseMove(field)
            mouseClick(field)
            compare(field_clicks.count, 1)
            verify(Harness.accessible_press(findChild(field, "DropdownFieldBackground")))
            compare(field_clicks.count, 2)
            // An expandable button: the open state the host reports, and the expand action,
            // which acts as a click.
            const node = () => Harness.accessible_nodes(findChild(field, "DropdownFieldBackground"))[0]
            compare([node().expandable, node().expanded], [true, false])
            field.expanded = true
            compare(node().expanded, true)
            field.expanded = false
            compare(node().actions, ["Press", "ShowMenu"])
            verify(Harness.accessible_expand(findChild(field, "DropdownFieldBackground")))
            compare(field_clicks.count, 3)
            field.forceActiveFocus()
            verify(field.focused)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Enter)
            keyClick(Qt.Key_Down)
            compare(field_clicks.count, 5)
            compare(keys_parent.passed, [Qt.Key_Down])
            field.enabled = false
            verify(!field.focused)
            mouseMove(field)
            mouseClick(field)
            Harness.accessible_press(findChild(field, "DropdownFieldBackground"))
            Harness.accessible_expand(findChild(field, "DropdownFieldBackground"))
            compare(field_clicks.count, 5)
        }

        function test_field_highlight() {
            const background = findChild(field, "DropdownFieldBackground")
            verify(Colours.same(background.color, Colours.design("transparent")))
            mouseMove(field, 5, 5)
            tryVerify(() => Colours.same(background.color, Colours.design("#1111110D")), 3000)
            mouseMove(root, 590, 390)
            tryVerify(() => !field.hovered, 3000)
            field.expanded = true
            verify(Colours.same(background.color, Colours.design("#1111110D")))
            field.enabled = false
            verify(Colours.same(background.color, Colours.design("transparent")))
            Harness.set_dark_mode(true)
            field.enabled = true
            verify(Colours.same(background.color, Colours.design("#ECECEC0D")))
            verify(Colours.same(findChild(field, "DropdownFieldTitle").color, Colours.design("#A1A1A1")))
            verify(Colours.same(findChild(field, "DropdownFieldValue").color, Colours.design("#ECECEC")))
        }

        function test_anchor_reported_at_creation() {
            const host = createTemporaryObject(fresh_anchored, root)
            compare(host.field.reports, [[57, 69, 120, 32]])
            host.y = 70
            compare(host.field.reports[host.field.reports.length - 1], [57, 79, 120, 32])
        }

        function test_anchor_reports_on_moves_not_on_label() {
            anchored.label = "另一个麦克风"
            anchored.detail = ""
            compare(anchors_spy.count, 0)
            holder.x = 80
            verify(anchors_spy.count >= 1)
            compare(Array.from(anchors_spy.signalArguments[anchors_spy.count - 1]), [90, 105, 260, 32])
            anchors_spy.clear()
            anchored.width = 200
            compare(anchors_spy.count, 1)
            compare(Array.from(anchors_spy.signalArguments[0]), [90, 105, 200, 32])
        }

        // The field takes the focus when asked, while enabled only.
        function test_take_focus() {
            anchored.take_focus()
            verify(anchored.focused)
            keys_parent.forceActiveFocus()
            verify(!anchored.focused)
            anchored.enabled = false
            anchored.take_focus()
            verify(!anchored.focused, "a disabled field takes no focus")
            anchored.enabled = true
            anchored.take_focus()
            verify(anchored.focused)
            const outline = findChild(anchored, "AnchoredDropdownFieldFocusOutline")
            verify(outline.visible)
            compare([outline.x, outline.y, outline.width, outline.height], [-3, -3, 266, 38])
        }

        function test_anchored_layout_and_label() {
            m14.text = "麦克风"
            const label = findChild(anchored, "AnchoredDropdownFieldLabel")
            const detail = findChild(anchored, "AnchoredDropdownFieldDetail")
            compare(label.width, m14.implicitWidth)
            compare(detail.x, m14.implicitWidth + 8)
            compare(detail.text, " · USB Audio")
            m14.text = " · USB Audio"
            compare(anchored.natural_width, label.width + m14.implicitWidth + 40)
            compare(Harness.accessible_nodes(anchored).map(n => n.role + ":" + n.name),
                    ["button:麦克风 · USB Audio", "text:麦克风", "text: · USB Audio"])
            anchored.detail = ""
            compare(label.width, 260 - 40)
            compare(Harness.accessible_nodes(anchored).map(n => n.role + ":" + n.name),
                    ["button:麦克风", "text:麦克风"])
        }

        function test_anchored_disabled() {
            anchored.enabled = false
            verify(Colours.same(findChild(anchored, "AnchoredDropdownFieldLabel").color, Colours.design("#6B6B6B")))
            verify(findChild(anchored, "AnchoredDropdownFieldChevron").visible)
            mouseMove(anchored)
            mouseClick(anchored)
            Harness.accessible_press(findChild(anchored, "AnchoredDropdownFieldBackground"))
            compare(anchored_clicks.count, 0)
            anchored.expanded = true
            verify(Colours.same(findChild(anchored, "AnchoredDropdownFieldBackground").color, Colours.design("#1111110D")))
            // Still reported as open, and as disabled; the default action is its only one.
            const node = Harness.accessible_nodes(findChild(anchored, "AnchoredDropdownFieldBackground"))[0]
            compare([node.enabled, node.expandable, node.expanded], [false, true, true])
            compare(node.actions, ["Press"])
        }
    }
}
