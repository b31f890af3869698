import QtQuick
import QtTest
import Zorvel.Ui

// The static-text helper: the pair entry by interface language, then "{}" filled in order.
TestCase {
    name: "StaticTexts"

    function cleanup() {
        MainWindow.english_ui = false
    }

    function test_pick_follows_the_interface_language() {
        compare(Tr.pick("重试", "Retry"), "重试")
        MainWindow.english_ui = true
        compare(Tr.pick("重试", "Retry"), "Retry")
    }

    function test_format_data() {
        return [
            { tag: "in order", pattern: "{} / {}", values: ["a", "b"], out: "a / b" },
            { tag: "literal braces", pattern: "{{}} {}", values: ["x"], out: "{} x" },
            { tag: "missing value", pattern: "{} and {}", values: ["one"], out: "one and " },
            { tag: "value not re-read", pattern: "{}", values: ["{}"], out: "{}" },
            { tag: "no placeholder", pattern: "plain", values: ["unused"], out: "plain" },
            { tag: "number", pattern: "{} min", values: [5], out: "5 min" },
        ]
    }
    function test_format(data) {
        compare(Tr.format.apply(null, [data.pattern].concat(data.values)), data.out)
    }

    function test_pick_fills_placeholders_after_choosing() {
        MainWindow.english_ui = true
        compare(Tr.pick("无法连接到 {}", "Couldn't connect to {}", "Qwen"), "Couldn't connect to Qwen")
    }

    Text { id: probe; text: Tr.pick("会议翻译", "Meeting translation") }
    function test_a_binding_follows_a_language_switch() {
        compare(probe.text, "会议翻译")
        MainWindow.english_ui = true
        compare(probe.text, "Meeting translation")
    }
}
