import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// Line icons, the route mark and the scroll arrow button: colours, boxes and drawn pixels.
Rectangle {
    id: root
    width: 300
    height: 200
    color: "white"

    AppButton { id: button; x: 20; y: 20; width: 80; height: 30; variant: "secondary"; show_chevron: true }
    GlyphIcon { id: glyph; x: 150; y: 20; name: "monitor" }
    RouteStatusMark { id: mark; x: 200; y: 20; width: 60; height: 24 }
    ScrollArrowButton { id: arrow; x: 20; y: 100; up: true }
    ChevronIcon { id: chevron; x: 150; y: 100; width: 10; height: 6 }
    SignalSpy { id: arrow_clicks; target: arrow; signalName: "clicked" }

    TestCase {
        name: "LineIcons"
        when: windowShown

        function init() {
            Harness.set_dark_mode(false)
            arrow.enabled = true
            mark.ok = false
            glyph.name = "monitor"
            mouseMove(root, 290, 190)
            mouseMove(root, 292, 192)
            tryVerify(() => !arrow.hovered, 3000)
            arrow_clicks.clear()
        }

        function pixel(item, x, y) {
            const image = grabImage(item)
            return image.pixel(x, y)
        }

        function test_chevron_place_and_pixels() {
            const chevron = findChild(button, "AppButtonChevron")
            compare([chevron.x, chevron.y, chevron.width, chevron.height], [57, 12, 10, 6])
            // The point of the V at (w - 18, 17) is dark; the middle above it is the white body.
            waitForRendering(button)
            const ink = pixel(button, 62, 16)
            verify(ink.r < 0.5, "chevron point " + Colours.text(ink))
            const clear = pixel(button, 62, 13)
            verify(clear.r > 0.8, "inside the V " + Colours.text(clear))
            const arm = pixel(button, 59, 14)
            verify(arm.r < 0.6, "left arm " + Colours.text(arm))
            verify(Colours.same(chevron.stroke_color, Colours.design("#111111")))
            Harness.set_dark_mode(true)
            verify(Colours.same(chevron.stroke_color, Colours.design("#ECECEC")))
        }

        // The chevron keeps its 1.5-px stroke inside its 10 × 6 box: corners at (2, 1.5),
        // (5, 4.5) and (8, 1.5), so the pixels at the box's top corners stay clear while the arms
        // and the point are inked.
        function test_chevron_stays_inside_its_box_data() {
            return [
                { tag: "top left corner", x: 1, y: 1, inked: false },
                { tag: "top right corner", x: 8, y: 1, inked: false },
                { tag: "left arm", x: 2, y: 2, inked: true },
                { tag: "right arm", x: 7, y: 2, inked: true },
                { tag: "point, left", x: 4, y: 4, inked: true },
                { tag: "point, right", x: 5, y: 4, inked: true },
            ]
        }
        function test_chevron_stays_inside_its_box(data) {
            waitForRendering(chevron)
            const ink = 1 - pixel(root, chevron.x + data.x, chevron.y + data.y).r
            if (data.inked)
                verify(ink > 0.5, "ink " + ink)
            else
                verify(ink < 0.35, "ink " + ink)
        }

        function test_glyph_stroke_pixels() {
            // "monitor": its bottom edge runs at y 16 of 24, i.e. 0.85 + 16 × 16.3 / 24 = 11.72.
            waitForRendering(glyph)
            const stroke = pixel(glyph, 9, 11)
            const above = pixel(glyph, 9, 9)
            verify(Math.abs(stroke.r - 0x6B / 255) < 0.2, "stroke " + Colours.text(stroke))
            verify(above.r > 0.9, "inside the screen " + Colours.text(above))
            glyph.name = "Monitor"
            waitForRendering(glyph)
            verify(pixel(glyph, 9, 11).r > 0.9)
            compare([glyph.width, glyph.height], [18, 18])
        }

        function test_route_mark() {
            compare(findChild(mark, "RouteStatusWarnMark") !== null, true)
            compare(findChild(mark, "RouteStatusOkMark"), null)
            const warn = findChild(mark, "RouteStatusWarnMark")
            compare([warn.parent.x, warn.parent.y, warn.width, warn.height], [0, 3, 18, 18])
            compare(warn.parent.parent, mark)
            verify(Colours.same(warn.stroke_color, Colours.design("#7F6423")))
            Harness.set_dark_mode(true)
            verify(Colours.same(warn.stroke_color, Colours.design("#E8C14A")))
            mark.ok = true
            tryVerify(() => findChild(mark, "RouteStatusWarnMark") === null, 3000)
            const ok = findChild(mark, "RouteStatusOkMark")
            verify(Colours.same(ok.stroke_color, Colours.design("#3EC46D")))
            Harness.set_dark_mode(false)
            verify(Colours.same(ok.stroke_color, Colours.design("#17A34A")))
            mark.height = 18
            compare(ok.parent.y, 0)
        }

        function test_arrow_button_colours_data() {
            return [
                { tag: "light", dark: false, rest: "#8B8B8B", hover: "#636363" },
                { tag: "dark", dark: true, rest: "#9F9F9F", hover: "#D1D1D1" },
            ]
        }
        function test_arrow_button_colours(data) {
            Harness.set_dark_mode(data.dark)
            const glyph = findChild(arrow, "ScrollArrowGlyph")
            compare([glyph.x, glyph.y, glyph.width, glyph.height], [3.5, 4, 8, 6])
            verify(Colours.same(glyph.stroke_color, Colours.design(data.rest)))
            mouseMove(arrow, 7, 7)
            tryVerify(() => Colours.same(glyph.stroke_color, Colours.design(data.hover)), 3000)
            Harness.set_dark_mode(!data.dark)
            verify(Colours.same(glyph.stroke_color, Colours.design(data.dark ? "#636363" : "#D1D1D1")))
            mouseMove(root, 290, 190)
            tryVerify(() => Colours.same(glyph.stroke_color, Colours.design(data.dark ? "#8B8B8B" : "#9F9F9F")), 3000)
        }

        function test_arrow_button_clicks_only_while_enabled() {
            mouseMove(arrow)
            mouseClick(arrow)
            compare(arrow_clicks.count, 1)
            arrow.enabled = false
            mouseMove(arrow)
            mouseClick(arrow)
            compare(arrow_clicks.count, 1)
            compare(findChild(arrow, "ScrollArrowGlyph").path, "M 0 6 L 4 0 L 8 6 Z")
            arrow.up = false
            compare(findChild(arrow, "ScrollArrowGlyph").path, "M 0 0 L 4 6 L 8 0 Z")
        }
    }
}
