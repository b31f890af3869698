import QtQuick
import QtTest
import QtQuick.Controls
import Zorvel.Ui

// The page scroll bar on its own, and the scroll-bar rule on a real Flickable.
Item {
    id: root
    width: 600
    height: 500

    PageScrollBar {
        id: bar
        x: 10
        y: 10
        height: 300
        visible_length: 300
        scroll_max: 300
        property int scrolls: 0
        onScrolled: scrolls += 1
    }

    Flickable {
        id: view
        x: 100
        y: 10
        width: 300
        height: 200
        contentWidth: width
        contentHeight: content.height
        clip: true
        Rectangle { id: content; width: 300; height: 150; color: "lightgrey" }
        ScrollBar.vertical: scroll_host.toolkit_bar
    }
    PageScrollHost {
        id: scroll_host
        flickable: view
        x: view.x + view.width - 15
        y: view.y
        height: view.height
    }

    TestCase {
        name: "PageScrollBar"
        when: windowShown

        function init() {
            Harness.reset()
            bar.enabled = true
            bar.height = 300
            bar.visible_length = 300
            bar.scroll_max = 300
            bar.viewport_y = 0
            bar.scrolls = 0
            content.height = 150
            view.contentY = 0
        }

        function thumb() { return findChild(bar, "PageScrollBarThumb") }
        function track() { return findChild(bar, "PageScrollBarTrack") }

        function test_thumb_length_data() {
            return [
                { tag: "twice the content", visible: 300, max: 300, length: 135 },
                { tag: "a hundred times", visible: 300, max: 29700, length: 18 },
                { tag: "no overflow", visible: 300, max: 0, length: 270 },
            ]
        }
        function test_thumb_length(data) {
            bar.visible_length = data.visible
            bar.scroll_max = data.max
            compare(bar.track, 270)
            compare(thumb().height, data.length)
        }

        function test_short_bar() {
            bar.height = 20
            compare(bar.track, 0)
            compare(thumb().height, 0)
            compare(findChild(bar, "PageScrollBarDown").y, 5)
        }

        function test_arrows() {
            const up = findChild(bar, "PageScrollBarUp")
            const down = findChild(bar, "PageScrollBarDown")
            compare([up.enabled, down.enabled], [false, true])
            mouseMove(down)
            mouseClick(down)
            compare(bar.viewport_y, -40)
            compare(bar.scrolls, 1)
            compare([up.enabled, down.enabled], [true, true])
            mouseMove(up)
            mouseClick(up)
            compare(bar.viewport_y, 0)
            bar.viewport_y = -290
            mouseMove(down)
            mouseClick(down)
            compare(bar.viewport_y, -300)
            compare([up.enabled, down.enabled], [true, false])
            compare(thumb().y, 270 - 135)
        }

        function test_track_press_pages() {
            // Below the thumb (at 0..135 in the track): down by 0.875 × 300.
            mousePress(track(), 7, 200)
            mouseRelease(track(), 7, 200)
            compare(bar.viewport_y, -262.5)
            compare(bar.scrolls, 1)
            // The thumb now sits at 262.5 / 300 × 135 = 118.1; a press above it pages up.
            mousePress(track(), 7, 50)
            mouseRelease(track(), 7, 50)
            compare(bar.viewport_y, 0)
        }

        function test_press_on_the_thumb_edges_drags_data() {
            return [ { tag: "upper edge", at: 0 }, { tag: "lower edge", at: 135 } ]
        }
        function test_press_on_the_thumb_edges_drags(data) {
            mousePress(track(), 7, data.at)
            verify(bar.dragging)
            compare(bar.viewport_y, 0)
            compare(bar.scrolls, 0)
            mouseMove(track(), 7, data.at + 27)
            // 27 px of the 135 px of travel: a fifth of the range.
            compare(bar.viewport_y, -60)
            mouseRelease(track(), 7, data.at + 27)
        }

        function test_drag_goes_on_smoothly_while_content_grows() {
            mousePress(track(), 7, 10)
            mouseMove(track(), 7, 37)
            compare(bar.viewport_y, -60)
            bar.scroll_max = 600
            mouseMove(track(), 7, 40)
            // Restarted from the current offset and pointer: no jump to the new proportion.
            compare(bar.viewport_y, -60)
            mouseMove(track(), 7, 43)
            compare(bar.thumb_length, 90)
            compare(bar.viewport_y, -60 - 600 * 3 / 180)
            mouseRelease(track(), 7, 43)
        }

        function test_wheel() {
            mouseWheel(track(), 7, 100, 0, -120)
            compare(bar.viewport_y, -ScrollRule.wheel_step)
            compare(bar.scrolls, 1)
            mouseWheel(track(), 7, 100, 0, 0)
            compare(bar.scrolls, 1)
        }

        function test_disabled_blocks_everything() {
            bar.enabled = false
            const up = findChild(bar, "PageScrollBarUp")
            const down = findChild(bar, "PageScrollBarDown")
            compare([up.enabled, down.enabled], [false, false])
            mouseMove(down)
            mouseClick(down)
            mousePress(track(), 7, 200)
            mouseRelease(track(), 7, 200)
            mouseWheel(track(), 7, 100, 0, -120)
            compare(bar.viewport_y, 0)
            compare(bar.scrolls, 0)
            compare(findChild(down, "ScrollArrowGlyph").visible, true)
        }

        function test_the_rule_on_a_flickable() {
            compare(MainWindow.startup_done, false)
            compare(scroll_host.toolkit_bar.policy, ScrollBar.AsNeeded)
            content.height = 500
            compare(scroll_host.overflow, true)
            compare(scroll_host.page_bar, null)
            Harness.write_property("startup_done", true)
            compare(PlatformLook.reserve_scroll_bar, true)
            compare(scroll_host.toolkit_bar.policy, ScrollBar.AlwaysOff)
            const page_bar = scroll_host.page_bar
            verify(page_bar !== null)
            compare([page_bar.visible_length, page_bar.scroll_max, page_bar.height], [200, 300, 200])
            // View to bar.
            view.contentY = 100
            compare(page_bar.viewport_y, -100)
            // Bar to view.
            const down = findChild(page_bar, "PageScrollBarDown")
            mouseMove(down)
            mouseClick(down)
            compare(view.contentY, 140)
            view.contentY = 20
            compare(page_bar.viewport_y, -20)
            // No overflow, no page bar.
            view.contentY = 0
            content.height = 200
            compare(scroll_host.overflow, false)
            tryVerify(() => scroll_host.page_bar === null, 3000)
            content.height = 201
            verify(scroll_host.page_bar !== null)
        }
    }
}
