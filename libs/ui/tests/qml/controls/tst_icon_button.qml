import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The glyph row of a button: glyph place, padding, label size and the row's width by height.
Item {
    id: root
    width: 400
    height: 200

    AppButton {
        id: button
        width: 200
        height: 30
        variant: "secondary"
        icon: "copy"
    }
    Text { id: measure; visible: false; font.weight: 500 }

    TestCase {
        name: "IconButton"
        when: windowShown

        function init() {
            Harness.set_dark_mode(false)
            button.icon = "copy"
            button.text = ""
            button.height = 30
        }

        function row() {
            return findChild(button, "IconButton")
        }

        function test_row_geometry_data() {
            let rows = []
            for (const h of [26, 30, 36, 39, 42]) {
                rows.push({ tag: h + " glyph only", height: h, text: "" })
                rows.push({ tag: h + " with label", height: h, text: "复制 Copy" })
            }
            return rows
        }
        function test_row_geometry(data) {
            button.height = data.height
            button.text = data.text
            const r = row()
            verify(r !== null)
            const glyph = findChild(r, "IconButtonGlyph")
            compare(glyph.y, (data.height - 18) / 2)
            compare([glyph.width, glyph.height], [18, 18])
            const size = data.height <= 26 ? 12 : data.height <= 30 ? 13 : 14
            const pad = data.height <= 30 ? 12 : 16
            if (data.text === "") {
                compare(r.implicitWidth, 18)
                compare(glyph.x, (200 - 18) / 2)
                tryVerify(() => findChild(r, "IconButtonTip") === null, 3000)
            } else {
                measure.text = data.text
                measure.font.pixelSize = size
                const want = pad * 2 + 18 + 8 + measure.implicitWidth
                compare(r.implicitWidth, want)
                compare(glyph.x, (200 - want) / 2 + pad)
                const tip = findChild(r, "IconButtonTip")
                verify(tip !== null)
                compare(tip.font.pixelSize, size)
                compare(tip.font.weight, 500)
                compare(tip.height, data.height)
                compare(tip.parent.x, glyph.x + 26)
            }
        }

        function test_control_bar_form_takes_its_label_font() {
            button.height = 42
            button.text = "开始"
            button.label_font_weight = 600
            const tip = findChild(row(), "IconButtonTip")
            compare(tip.font.weight, 600)
            compare(tip.font.pixelSize, 14)
            button.label_font_weight = 500
        }

        function test_glyph_and_label_share_the_foreground() {
            button.text = "Copy"
            const tip = findChild(row(), "IconButtonTip")
            verify(Colours.same(tip.color, Colours.design("#111111")))
            Harness.set_dark_mode(true)
            verify(Colours.same(tip.color, Colours.design("#ECECEC")))
            button.variant = "danger-ghost"
            verify(Colours.same(tip.color, Colours.design("#F06363")))
            verify(Colours.same(findChild(row(), "IconButtonGlyph").color, Colours.design("#F06363")))
            button.variant = "secondary"
        }

        function test_unknown_glyph_keeps_its_cell() {
            button.icon = "Close"
            button.text = "X"
            const r = row()
            measure.text = "X"
            measure.font.pixelSize = 13
            compare(r.implicitWidth, 24 + 26 + measure.implicitWidth)
        }
    }
}
