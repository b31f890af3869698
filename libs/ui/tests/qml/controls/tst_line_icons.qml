import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// Line icons, the route mark and the scroll arrow button: colours, boxes and drawn pixels; line
// icons cut at the edge of a view that clips them.
Rectangle {
    id: root
    width: 300
    height: 280
    color: "white"

    AppButton { id: button; x: 20; y: 20; width: 80; height: 30; variant: "secondary"; show_chevron: true }
    GlyphIcon { id: glyph; x: 150; y: 20; name: "monitor" }
    RouteStatusMark { id: mark; x: 200; y: 20; width: 60; height: 24 }
    ScrollArrowButton { id: arrow; x: 20; y: 100; up: true }
    ChevronIcon { id: chevron; x: 150; y: 100; width: 10; height: 6 }
    SignalSpy { id: arrow_clicks; target: arrow; signalName: "clicked" }

    // A clipping view 60 px high over a column of 24-px icons, one every 30 px, with nothing else
    // drawn 40 px above and below it.
    Flickable {
        id: icon_view
        x: 200
        y: 160
        width: 80
        height: 60
        contentHeight: icon_column.height
        clip: true

        Column {
            id: icon_column
            spacing: 6
            Repeater {
                model: 8
                GlyphIcon { width: 24; height: 24; name: "monitor"; color: "black" }
            }
        }
    }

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
        // pixel() grabs the window, which draws the scene as it stands: the chevron has nothing to
        // wait for (waiting for a frame that nothing asks for lasts the whole 5 s limit).
        function test_chevron_stays_inside_its_box(data) {
            const ink = 1 - pixel(root, chevron.x + data.x, chevron.y + data.y).r
            if (data.inked)
                verify(ink > 0.5, "ink " + ink)
            else
                verify(ink < 0.35, "ink " + ink)
        }

        function test_glyph_stroke_pixels() {
            // "monitor": its bottom edge runs at y 16 of 24, i.e. 0.85 + 16 × 16.3 / 24 = 11.72.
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

        // Icons scrolled wholly past the view's edge draw nothing beyond it, and one that reaches
        // into the view is drawn there, cut at the edge. The whole window is drawn afresh first;
        // then the view comes from 3 px away, so that every icon is drawn again at its new place.
        function test_icons_cut_at_the_view_edge_data() {
            return [
                { tag: "wholly above", content_y: 90 },
                { tag: "wholly below", content_y: 0 },
                // The third icon (content y 60 to 84) shows its lower 14 px at the top.
                { tag: "reaching in at the top", content_y: 70, inked_from: 0, inked_to: 14 },
                // The fourth (content y 90 to 114) shows its upper 10 px at the bottom.
                { tag: "reaching in at the bottom", content_y: 40, inked_from: 50, inked_to: 60 },
            ]
        }
        function test_icons_cut_at_the_view_edge(data) {
            const window = root.Window.window
            window.width = window.width + 1
            waitForRendering(root)
            window.width = window.width - 1
            waitForRendering(root)
            icon_view.contentY = data.content_y + 3
            waitForRendering(icon_view)
            icon_view.contentY = data.content_y
            waitForRendering(icon_view)
            const image = grabImage(root)
            const inked = (x, y) => image.pixel(x, y).r < 0.9
            const outside = []
            for (const [from, to] of [[icon_view.y - 40, icon_view.y], [icon_view.y + icon_view.height,
                                                                          icon_view.y + icon_view.height + 40]]) {
                for (let y = from; y < to; ++y) {
                    for (let x = icon_view.x; x < icon_view.x + icon_view.width; ++x) {
                        if (inked(x, y))
                            outside.push("(" + x + ", " + y + ")")
                    }
                }
            }
            compare(outside.slice(0, 5), [], "inked outside the view")
            if (data.inked_to === undefined)
                return
            let ink = false
            for (let y = icon_view.y + data.inked_from; y < icon_view.y + data.inked_to; ++y) {
                for (let x = icon_view.x; x < icon_view.x + 24; ++x)
                    ink = ink || inked(x, y)
            }
            verify(ink, "the icon reaching into the view is drawn there")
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
