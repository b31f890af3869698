import QtQuick
import QtTest
import Zorvel.Ui

// The application shell inside the real main window: which entry is selected and which page
// parts exist for each page, the recent sessions, the two toolbar toggles, the audio-route line,
// keyboard order and what the accessibility tree offers.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "AppShell"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active, 5000, "the window is active")
        }

        function find(name) {
            return findChild(window.contentItem, name)
        }

        function session(id, title) {
            return { record_id: id, title: title, day_label: "", subtitle: "", new_day: false }
        }

        function recent_rows() {
            const out = []
            const walk = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.objectName === "RecentSessionRow")
                        out.push(child)
                    walk(child)
                }
            }
            walk(find("Sidebar"))
            return out
        }

        function selected_entries() {
            return ["MeetingEntry", "VenueEntry", "HistoryEntry", "SettingsEntry"].filter(name => find(name).active)
        }

        function page_parts() {
            return ["LivePage", "HistoryHeader", "HistoryHeaderDivider", "HistoryEmptyState", "HistoryBrowser"]
                .filter(name => find(name) !== null)
        }

        // ---- Pages ----

        function test_pages_data() {
            return [
                { tag: "meeting", page: 0, entries: ["MeetingEntry"], parts: ["LivePage"] },
                { tag: "venue", page: 2, entries: ["VenueEntry"], parts: ["LivePage"] },
                { tag: "history, nothing archived", page: 1, entries: ["HistoryEntry"],
                  parts: ["HistoryHeader", "HistoryHeaderDivider", "HistoryEmptyState"] },
                { tag: "history, a search that matches nothing", page: 1, query: "zz", entries: ["HistoryEntry"],
                  parts: ["HistoryHeader", "HistoryHeaderDivider", "HistoryBrowser"] },
                { tag: "history with rows", page: 1, rows: 2, entries: ["HistoryEntry"],
                  parts: ["HistoryHeader", "HistoryHeaderDivider", "HistoryBrowser"] },
                { tag: "page 3", page: 3, entries: [], parts: [] },
                { tag: "page -1", page: -1, entries: [], parts: [] },
            ]
        }
        function test_pages(data) {
            const rows = []
            for (let i = 0; i < (data.rows || 0); ++i)
                rows.push(session("r" + i, "Session " + i))
            verify(Harness.write_rows("history_rows", rows))
            MainWindow.history_query = data.query || ""
            MainWindow.current_page = data.page
            compare(selected_entries(), data.entries)
            compare(page_parts(), data.parts)
            if (data.page === 0 || data.page === 2)
                compare(find("LivePage").page, data.page)
            if (data.page === 1) {
                compare(find("HistoryHeader").parent.height, 52)
                compare(find("HistoryHeaderDivider").parent.y, 52)
            }
        }

        function test_switching_between_live_pages_builds_a_new_live_page() {
            const meeting = find("LivePage")
            compare(meeting.page, 0)
            MainWindow.current_page = 2
            const venue = find("LivePage")
            verify(venue !== meeting)
            compare(venue.page, 2)
            MainWindow.current_page = 0
            verify(find("LivePage") !== venue)
        }

        function test_entries_set_the_page_and_settings_opens_on_its_tab() {
            mouseClick(find("VenueEntry"))
            compare(MainWindow.current_page, 2)
            mouseClick(find("HistoryEntry"))
            compare(MainWindow.current_page, 1)
            mouseClick(find("MeetingEntry"))
            compare(MainWindow.current_page, 0)
            MainWindow.settings_tab = 3
            mouseClick(find("SettingsEntry"))
            compare(MainWindow.settings_tab, 0)
            verify(MainWindow.settings_open)
            compare(selected_entries(), ["MeetingEntry"], "the settings entry is never selected")
            MainWindow.settings_open = false
            mouseClick(find("AudioRouteArea"))
            compare(MainWindow.settings_tab, 1)
            verify(MainWindow.settings_open)
            compare(Harness.names().filter(n => n !== "app_mode_changed"), [], "no callback but the page report")
        }

        // ---- Recent sessions ----

        function test_recent_rows_and_their_heading() {
            compare(find("RecentSessionsHeader"), null)
            compare(recent_rows().length, 0)
            const history_bottom = find("HistoryEntry").y + 36
            verify(Harness.write_rows("recent_rows", [session("a", "Alpha"), session("b", "Beta"), session("c", "Gamma")]))
            const heading = find("RecentSessionsHeader")
            verify(heading !== null)
            compare(heading.parent.y, history_bottom + 2)
            compare(heading.parent.height, 38)
            const rows = recent_rows()
            compare(rows.map(r => r.text), ["Alpha", "Beta", "Gamma"])
            for (let i = 0; i < rows.length; ++i) {
                compare(rows[i].height, 34)
                compare(rows[i].width, 232)
                compare(rows[i].y, history_bottom + 2 + 38 + 2 + i * 36, "row " + i)
            }
            verify(Harness.write_rows("recent_rows", []))
            compare(find("RecentSessionsHeader"), null)
            compare(recent_rows().length, 0)
        }

        function test_a_recent_row_shows_the_history_page_before_asking_for_the_record() {
            verify(Harness.write_rows("recent_rows", [session("a", "Alpha"), session("b", "Beta")]))
            MainWindow.selected_record_id = "b"
            compare(recent_rows().filter(r => r.active).length, 0, "no row is selected on the meeting page")
            mouseClick(recent_rows()[0])
            compare(Harness.count("select_record"), 1)
            compare(Harness.last("select_record").args, ["a"])
            compare(Harness.last("select_record").state.current_page, 1)
            compare(recent_rows().filter(r => r.active).map(r => r.record_id), ["b"])
            MainWindow.selected_record_id = "a"
            compare(recent_rows().filter(r => r.active).map(r => r.record_id), ["a"])
            compare(selected_entries(), ["HistoryEntry"])
        }

        // ---- Toggles ----

        function test_language_toggle() {
            const toggle = find("LanguageToggle")
            compare(toggle.text, "EN")
            mouseClick(toggle)
            verify(MainWindow.english_ui)
            compare(toggle.text, "中")
            compare(Harness.last("ui_language_changed").args, [true])
            compare(find("MeetingEntry").text, "Meeting translation")
            mouseClick(toggle)
            verify(!MainWindow.english_ui)
            compare(toggle.text, "EN")
            compare(Harness.last("ui_language_changed").args, [false])
        }

        function test_appearance_toggle() {
            const toggle = find("AppearanceToggle")
            compare(toggle.mark, "moon")
            verify(Qt.colorEqual(find("Sidebar").color, "#F1F1F1"))
            verify(Qt.colorEqual(find("PageArea").color, "#FAFAFA"))
            mouseClick(toggle)
            verify(ThemePalette.dark)
            compare(toggle.mark, "sun")
            compare(Harness.last("appearance_changed").args, [true])
            verify(Qt.colorEqual(find("Sidebar").color, "#101010"))
            verify(Qt.colorEqual(find("PageArea").color, "#1F1F1F"))
            compare(toggle.accessible_label, "外观")
            MainWindow.english_ui = true
            compare(toggle.accessible_label, "Appearance")
            mouseClick(toggle)
            verify(!ThemePalette.dark)
            compare(Harness.last("appearance_changed").args, [false])
        }

        function test_route_line_data() {
            return [
                { tag: "missing", missing: true, text: "音频路由未配置", dot: "#EAB308" },
                { tag: "ready", missing: false, text: "音频路由已就绪", dot: "#17A34A" },
                { tag: "before start-up, missing", missing: true, before: true, text: "虚拟声卡未安装", dot: "#EAB308" },
                { tag: "before start-up, ready", missing: false, before: true, text: "虚拟声卡已就绪", dot: "#17A34A" },
                { tag: "windows build", missing: true, windows: true, text: "Windows 音频路由未配置", dot: "#EAB308" },
                { tag: "english", missing: false, english: true, text: "Audio routes ready", dot: "#17A34A" },
                // The sound server gone: the devices listed before do not count.
                { tag: "sound server gone", missing: false, server_down: true, text: "系统声音服务无法连接",
                  dot: "#EAB308" },
                { tag: "sound server gone, english", missing: true, server_down: true, english: true,
                  text: "System sound server not reachable", dot: "#EAB308" },
            ]
        }
        function test_route_line(data) {
            MainWindow.startup_done = !data.before
            MainWindow.is_windows = !!data.windows
            MainWindow.english_ui = !!data.english
            MainWindow.sound_server_reachable = !data.server_down
            MainWindow.virtual_devices_missing = data.missing
            compare(find("AudioRouteText").text, data.text)
            verify(Qt.colorEqual(find("AudioRouteDot").color, data.dot))
        }

        // ---- Keyboard ----

        function focus_path() {
            const names = ["MeetingEntry", "VenueEntry", "HistoryEntry", "RecentSessionRow", "SettingsEntry",
                           "LanguageToggle", "AppearanceToggle"]
            const out = []
            let item = window.activeFocusItem
            while (item) {
                if (names.indexOf(item.objectName) >= 0)
                    return item.objectName
                item = item.parent
            }
            return ""
        }

        // The window starts with the focus on its first control, the side bar's first entry.
        function test_tab_visits_the_sidebar_in_order() {
            verify(Harness.write_rows("recent_rows", [session("a", "Alpha")]))
            tryVerify(() => focus_path() === "MeetingEntry", 1000, "the focus starts on the first entry")
            const seen = []
            for (let i = 0; i < 6; ++i) {
                keyClick(Qt.Key_Tab)
                seen.push(focus_path())
            }
            compare(seen, ["VenueEntry", "HistoryEntry", "RecentSessionRow", "SettingsEntry",
                           "LanguageToggle", "AppearanceToggle"])
        }

        function test_toggle_keys() {
            tryVerify(() => focus_path() === "MeetingEntry", 1000, "the focus starts on the first entry")
            for (let i = 0; i < 4; ++i)
                keyClick(Qt.Key_Tab)
            compare(focus_path(), "LanguageToggle")
            keyClick(Qt.Key_Space)
            verify(MainWindow.english_ui)
            keyClick(Qt.Key_Return)
            verify(!MainWindow.english_ui)
            compare(Harness.count("ui_language_changed"), 2)
            keyClick(Qt.Key_A)
            compare(Harness.count("ui_language_changed"), 2, "a letter passes on")
            keyClick(Qt.Key_Tab)
            compare(focus_path(), "AppearanceToggle")
            keyClick(Qt.Key_Enter)
            verify(ThemePalette.dark)
        }

        // ---- Accessibility ----

        function test_accessible_nodes_of_the_shell() {
            MainWindow.startup_done = true
            MainWindow.virtual_devices_missing = false
            // The sidebar's nodes (the page area holds the live page's own).
            const nodes = Harness.accessible_nodes(find("Sidebar"))
            const buttons = nodes.filter(n => n.role === "button").map(n => n.name)
            compare(buttons, ["会议翻译", "会场口译", "历史记录", "设置", "界面切换为 English", "外观"])
            compare(nodes.filter(n => n.role === "image").length, 1)
            const texts = nodes.filter(n => n.role === "text").map(n => n.name)
            verify(texts.indexOf("Zorvel") >= 0)
            const route = nodes.find(n => n.role === "text" && n.name === "音频路由已就绪")
            verify(route !== undefined)
            compare(route.actions.indexOf("Press"), -1, "the route line cannot be pressed")

            verify(Harness.write_rows("recent_rows", [session("a", "Alpha"), session("b", "Beta")]))
            const with_rows = Harness.accessible_nodes(find("Sidebar")).filter(n => n.role === "button")
            compare(with_rows.map(n => n.name), ["会议翻译", "会场口译", "历史记录", "Alpha", "Beta", "设置",
                                                 "界面切换为 English", "外观"])
            verify(Harness.accessible_press(with_rows[3].item))
            compare(MainWindow.current_page, 1)
            compare(Harness.last("select_record").args, ["a"])
            verify(Harness.accessible_press(with_rows[1].item))
            compare(MainWindow.current_page, 2)
        }

        // Names that say enough: recent sessions of one title are told apart by their day and time,
        // and the language toggle says what it does, in either language.
        function test_names_that_say_enough() {
            verify(Harness.write_rows("recent_rows", [
                { record_id: "a", title: "hello", day_label: "今天", subtitle: "14:05 · 3 分钟 · Qwen", new_day: true },
                { record_id: "b", title: "hello", day_label: "昨天", subtitle: "09:30 · 12 分钟 · Gemini", new_day: true }]))
            const names = () => Harness.accessible_nodes(find("Sidebar")).filter(n => n.role === "button").map(n => n.name)
            verify(names().indexOf("hello, 今天 14:05 · 3 分钟 · Qwen") >= 0, names().join("; "))
            verify(names().indexOf("hello, 昨天 09:30 · 12 分钟 · Gemini") >= 0, names().join("; "))
            compare(find("LanguageToggle").text, "EN")
            MainWindow.english_ui = true
            verify(names().indexOf("Switch the interface to 中文") >= 0, names().join("; "))
            compare(find("LanguageToggle").text, "中")
        }

        function test_closed_overlays_expose_nothing() {
            MainWindow.current_page = 1
            // The one node besides the shell's is the window's unnamed holder of pages and overlays.
            const all = Harness.accessible_nodes(window.contentItem).map(n => n.role + ":" + n.name)
                .filter(name => name !== Accessible.Client + ":")
            const shell = Harness.accessible_nodes(find("AppShell")).map(n => n.role + ":" + n.name)
            compare(all, shell, "only the shell is exposed while no overlay is open")
        }
    }
}
