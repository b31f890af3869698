import QtQuick
import QtTest
import Zorvel.Ui

// The provider choice rows in a test host: the list by sign-in, dot, badge and model line by
// state, no reaction while a session runs, accessibility, and a click reaching provider_selected
// through the root; the lock note and the provider heading.
Item {
    id: root
    width: 600
    height: 500

    Column {
        id: host
        width: 520
        Repeater {
            id: rows
            model: MainWindow.signed_in
                ? [Tr.pick("豆包同声传译", "Doubao Interpreter"), "Gemini Live", "OpenAI Realtime", Tr.pick("千问 Live", "Qwen Live")]
                : []
            delegate: Component {
                ProviderChoiceRow {
                    required index
                    required property string modelData
                    objectName: "ProviderRow" + index
                    width: host.width
                    provider_name: modelData
                }
            }
        }
        ServiceSwitchLockedNote { id: note; width: host.width }
        ProviderSettingsHeader { id: header; width: host.width }
    }

    TestCase {
        name: "ProviderChoiceRows"
        when: windowShown

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.signed_in = true
            verify(Harness.write_rows("provider_options", [false, true, false, false]))
            // The column places the rebuilt rows at its next layout pass.
            tryVerify(() => findChild(host, "ProviderRow3") !== null && findChild(host, "ProviderRow3").y > 0, 3000)
        }

        function row(i) {
            const found = findChild(host, "ProviderRow" + i)
            verify(found !== null, "row " + i)
            return found
        }

        function test_no_rows_while_signed_out() {
            compare(rows.count, 4)
            MainWindow.signed_in = false
            compare(rows.count, 0)
        }

        function test_row_state_data() {
            return [
                { tag: "Qwen chosen", managed: false, provider: 3, dots: [3] },
                { tag: "Doubao chosen", managed: false, provider: 0, dots: [0] },
                { tag: "hosted service", managed: true, provider: 3, dots: [] },
                { tag: "out of range", managed: false, provider: 7, dots: [] },
            ]
        }
        function test_row_state(data) {
            MainWindow.managed_mode = data.managed
            MainWindow.provider_index = data.provider
            // A dropped dot goes with the next event-loop turn.
            const dots = () => [0, 1, 2, 3].filter(i => findChild(row(i), "ProviderChoiceSelectedMarker") !== null)
            tryVerify(() => JSON.stringify(dots()) === JSON.stringify(data.dots), 2000)
            for (let i = 0; i < 4; ++i) {
                const chosen = data.dots.indexOf(i) >= 0
                compare(String(findChild(row(i), "ProviderChoiceCircle").border.color), chosen ? "#2f6feb" : String(ThemePalette.text_tint_30))
            }
        }

        function test_badges_and_model_lines() {
            compare(findChild(row(1), "ProviderChoiceBadgeLabel").text, "密钥已配置")
            compare(String(findChild(row(1), "ProviderChoiceBadgeLabel").color), "#17a34a")
            compare(findChild(row(0), "ProviderChoiceBadgeLabel").text, "未配置")
            compare(String(findChild(row(0), "ProviderChoiceBadgeLabel").color), "#6b6b6b")
            const models = [0, 1, 2, 3].map(i => findChild(row(i), "ProviderChoiceModel").text)
            compare(models, ["豆包同声传译 2.0", "Gemini 3.5 Live Translate", "OpenAI gpt-realtime-translate",
                             "千问 qwen3.8-livetranslate"])
            MainWindow.english_ui = true
            compare(findChild(row(3), "ProviderChoiceTitle").text, "Qwen Live")
            compare(findChild(row(0), "ProviderChoiceModel").text, "Doubao Simultaneous Interpretation 2.0")
            compare(findChild(row(1), "ProviderChoiceBadgeLabel").text, "Key configured")
            MainWindow.english_ui = false
            // Fewer flags than rows: the grey badge.
            verify(Harness.write_rows("provider_options", [true]))
            compare(findChild(row(0), "ProviderChoiceBadgeLabel").text, "密钥已配置")
            compare(findChild(row(2), "ProviderChoiceBadgeLabel").text, "未配置")
        }

        function test_row_geometry() {
            const r = row(0)
            const badge = findChild(r, "ProviderChoiceBadge")
            const model = findChild(r, "ProviderChoiceModel")
            compare(r.height, Math.max(model.implicitHeight + 23, 24) + 24 + 1)
            compare(row(3).height, Math.max(findChild(row(3), "ProviderChoiceModel").implicitHeight + 23, 24) + 24)
            compare(badge.x + badge.width, r.width)
            compare(model.width, r.width - 50 - badge.width)
            compare(badge.y, (r.height - 1 - 24) / 2)
            verify(findChild(r, "ProviderChoiceDivider").visible)
            verify(!findChild(row(3), "ProviderChoiceDivider").visible)
        }

        function test_click_reaches_provider_selected() {
            MainWindow.provider_index = 0
            mouseClick(row(3))
            compare(MainWindow.provider_index, 3)
            compare(Harness.count("provider_selected"), 1)
            compare(Harness.last("provider_selected").args, [3])
        }

        function test_no_reaction_while_a_session_runs_data() {
            return [{ tag: "translating", translating: true }, { tag: "venue session", venue: true }]
        }
        function test_no_reaction_while_a_session_runs(data) {
            MainWindow.translating = !!data.translating
            MainWindow.venue_active = !!data.venue
            const r = row(2)
            mouseMove(root, 590, 490)
            mouseMove(r, 40, 10)
            mouseMove(r, 42, 12)
            compare(r.color.a, 0)
            mouseClick(r)
            Harness.accessible_press(r)
            compare(Harness.count("provider_selected"), 0)
            compare(Harness.count("venue_option_selected"), 0)
            const target = r.keys
            verify(!target.enabled, "the row takes no focus")
            MainWindow.translating = false
            MainWindow.venue_active = false
        }

        function test_hover_tint_and_keys() {
            const r = row(1)
            mouseMove(root, 590, 490)
            mouseMove(r, 40, 10)
            mouseMove(r, 42, 12)
            tryVerify(() => Math.abs(r.color.a - 13 / 255) < 0.01, 3000)
            mouseMove(root, 590, 490)
            const target = r.keys
            target.forceActiveFocus()
            verify(findChild(r, "ProviderChoiceFocusOutline").visible)
            keyClick(Qt.Key_Down)
            compare(Harness.count("provider_selected"), 0)
            keyClick(Qt.Key_Return)
            compare(Harness.last("provider_selected").args, [1])
        }

        function test_accessibility() {
            MainWindow.managed_mode = false
            MainWindow.provider_index = 3
            verify(Harness.write_rows("provider_options", [false, false, false, false]))
            const node = Harness.accessible_nodes(row(3))[0]
            compare(node.role, "radio button")
            compare(node.name, "千问 Live · 千问 qwen3.8-livetranslate · 未配置")
            compare(node.checked, true)
            compare(Harness.accessible_nodes(row(0))[0].checked, false)
            MainWindow.provider_index = 0
            verify(Harness.accessible_press(row(2)))
            compare(Harness.last("provider_selected").args, [2])
            // The element with the radio role is disabled exactly while the row is.
            compare(Harness.accessible_nodes(row(2))[0].enabled, true)
            MainWindow.translating = true
            compare(Harness.accessible_nodes(row(2))[0].enabled, false)
            MainWindow.translating = false
            compare(Harness.accessible_nodes(row(2))[0].enabled, true)
        }

        function test_lock_note_and_header() {
            compare(note.height, 22)
            MainWindow.english_ui = true
            compare(note.height, 22)
            MainWindow.english_ui = false
            compare(header.height, 47.5)
            const titles = [0, 1, 2, 3, 5].map(p => {
                MainWindow.provider_index = p
                return findChild(header, "SectionTitleText").text
            })
            compare(titles, ["豆包同声传译 设置", "Gemini Live 设置", "OpenAI Realtime 设置", "千问 Live 设置", ""])
        }
    }
}
