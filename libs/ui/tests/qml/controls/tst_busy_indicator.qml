import QtQuick
import QtTest
import Zorvel.Ui
import "colours.js" as Colours

// The spinner turns with the animation clock; the clock runs only while a spinner or caret exists.
Item {
    id: root
    width: 200
    height: 200

    Loader { id: first; active: false; sourceComponent: BusyIndicator {} }
    Loader { id: second; active: false; y: 40; sourceComponent: BusyIndicator { compact: true } }

    TestCase {
        name: "BusyIndicator"
        when: windowShown

        function init() {
            Harness.set_dark_mode(false)
            first.active = false
            second.active = false
            AnimationClock.time_ms = 0
        }

        function turn(loader) { return findChild(loader.item, "BusyIndicatorTurn") }

        function test_angle_follows_the_clock_data() {
            return [
                { tag: "0", t: 0, angle: 0 },
                { tag: "100", t: 100, angle: 45 },
                { tag: "200", t: 200, angle: 90 },
                { tag: "400", t: 400, angle: 180 },
                { tag: "800", t: 800, angle: 0 },
                { tag: "1000", t: 1000, angle: 90 },
            ]
        }
        function test_angle_follows_the_clock(data) {
            first.active = true
            second.active = true
            AnimationClock.time_ms = data.t
            compare(turn(first).rotation, data.angle)
            // Every spinner reads the one clock: two turn in step.
            compare(turn(second).rotation, data.angle)
        }

        function test_sizes_and_colours() {
            first.active = true
            second.active = true
            compare([first.item.width, first.item.height], [18, 18])
            compare([second.item.width, second.item.height], [12, 12])
            const track = findChild(second.item, "BusyIndicatorTrack")
            compare([track.radius, track.border.width], [6, 1.5])
            verify(Colours.same(track.border.color, Colours.design("#E5E5E5")))
            Harness.set_dark_mode(true)
            verify(Colours.same(track.border.color, Colours.design("#363636")))
            verify(Colours.same(first.item.color, Colours.design("#ECECEC")))
        }

        function test_the_clock_stops_with_the_last_spinner_and_runs_again() {
            verify(!AnimationClock.running)
            first.active = true
            second.active = true
            verify(AnimationClock.running)
            first.active = false
            verify(AnimationClock.running)
            second.active = false
            verify(!AnimationClock.running)
            const stopped_at = AnimationClock.time_ms
            wait(50)
            compare(AnimationClock.time_ms, stopped_at)
            first.active = true
            verify(AnimationClock.running)
            tryVerify(() => AnimationClock.time_ms > stopped_at, 5000)
        }
    }
}
