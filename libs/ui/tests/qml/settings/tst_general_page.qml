import QtQuick
import QtTest
import Zorvel.Ui

// The general settings page: the language and theme choices with their callbacks, the rerun of
// the first-run wizard, the rows' layout and texts, and the page scroll bar in a short window.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "GeneralSettingsPage"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.startup_done = true
            MainWindow.settings_file_text = "/home/user/.config/zorvel/settings.toml"
            window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.contentItem.width === window.width, 5000, "the window is ready")
            MainWindow.settings_tab = 2
            MainWindow.settings_open = true
            tryVerify(() => page() !== null, 3000)
        }

        function find(name) {
            return findChild(window.contentItem, name)
        }
        function page() { return find("GeneralSettingsPage") }
        function segment(choice, name) { return findChild(find(choice), name) }

        function test_choosing_english_sets_the_flag_before_the_callback() {
            Harness.probe = () => MainWindow.english_ui
            mouseClick(segment("GeneralLanguageChoice", "SecondSegment"))
            compare(Harness.count("ui_language_changed"), 1)
            compare(Harness.last("ui_language_changed").args, [true])
            compare(Harness.last("ui_language_changed").state.english_ui, true)
            verify(MainWindow.english_ui)
            compare(findChild(find("GeneralAboutHeading"), "SectionTitleText").text, "About")
            compare(segment("GeneralThemeChoice", "FirstSegment").label, "Light")
            compare(find("GeneralAboutBlock").caption,
                    "Version 0.1.0 · Settings file /home/user/.config/zorvel/settings.toml")
            // The language options keep their texts.
            compare(segment("GeneralLanguageChoice", "FirstSegment").label, "简体中文")
            // Choosing it again does nothing.
            mouseClick(segment("GeneralLanguageChoice", "SecondSegment"))
            compare(Harness.count("ui_language_changed"), 1)
            mouseClick(segment("GeneralLanguageChoice", "FirstSegment"))
            compare(Harness.last("ui_language_changed").args, [false])
            verify(!MainWindow.english_ui)
            Harness.probe = undefined
        }

        function test_theme_choice_flips_the_palette_once() {
            mouseClick(segment("GeneralThemeChoice", "SecondSegment"))
            verify(ThemePalette.dark)
            compare(Harness.count("appearance_changed"), 1)
            compare(Harness.last("appearance_changed").args, [true])
            compare(String(find("SettingsSidebar").color), "#101010")
            mouseClick(segment("GeneralThemeChoice", "SecondSegment"))
            compare(Harness.count("appearance_changed"), 1)
            // By keyboard as well.
            segment("GeneralThemeChoice", "FirstSegment").forceActiveFocus()
            keyClick(Qt.Key_Space)
            verify(!ThemePalette.dark)
            compare(Harness.count("appearance_changed"), 2)
        }

        function test_choice_accessibility() {
            const nodes = Harness.accessible_nodes(find("GeneralThemeChoice")).filter(n => n.role === "radio button")
            compare(nodes.map(n => [n.name, n.checked]), [["浅色", true], ["深色", false]])
        }

        function test_start_reruns_the_wizard_in_order_data() {
            return [{ tag: "click" }, { tag: "Return", key: Qt.Key_Return }, { tag: "Space", key: Qt.Key_Space }]
        }
        function test_start_reruns_the_wizard_in_order(data) {
            Root.onboarding_step = 4
            const order = []
            const watch = (name, read) => () => order.push([name, read()])
            MainWindow.settings_open_changed.connect(watch("settings_open", () => MainWindow.settings_open))
            Root.onboarding_stepChanged.connect(watch("onboarding_step", () => Root.onboarding_step))
            MainWindow.show_onboarding_changed.connect(watch("show_onboarding", () => MainWindow.show_onboarding))
            const button = find("GeneralStartButton")
            if (data.key) {
                button.forceActiveFocus()
                keyClick(data.key)
            } else {
                mouseClick(button)
            }
            compare(order, [["settings_open", false], ["onboarding_step", 0], ["show_onboarding", true]])
            compare(Harness.names(), [])
            tryVerify(() => find("OnboardingWizard") !== null, 3000)
        }

        function test_start_button_size_follows_its_label() {
            const button = find("GeneralStartButton")
            compare(button.width, button.label_width + 26)
            compare(button.height, 30)
            const narrow = button.width
            MainWindow.english_ui = true
            compare(button.width, button.label_width + 26)
            verify(button.width !== narrow)
            const row = find("GeneralOnboardingRow")
            compare(findChild(row, "SettingRowTitle").width, row.width - button.width - 16)
        }

        function test_rows_layout() {
            const language = find("GeneralLanguageRow")
            const caption = findChild(language, "SettingRowCaption")
            compare(language.height, Math.max(23 + caption.implicitHeight, 36) + 25)
            compare(findChild(language, "SettingRowControl").y, (language.height - 1 - 36) / 2)
            const onboarding = find("GeneralOnboardingRow")
            compare(findChild(onboarding, "SettingRowControl").y, (onboarding.height - 1 - 30) / 2)
            // The column: 28 px margins, heading heights and 24 px below the last entry.
            const frame = page()
            compare(language.mapToItem(frame.view.contentItem, 0, 0).x, 28)
            compare(language.width, frame.content_width - 56)
            compare(find("GeneralAppearanceHeading").height, 31.5)
            compare(find("GeneralOnboardingHeading").height, 47.5)
            const about = find("GeneralAboutBlock")
            compare(frame.column_height, about.y + about.height + 24)
            compare(about.height, findChild(about, "TitleCaptionCaption").implicitHeight + 47)
        }

        function test_short_window_shows_the_page_bar_and_narrows_the_rows() {
            const frame = page()
            const row = find("GeneralLanguageRow")
            verify(!frame.content_overflows)
            verify(frame.scroll_host.page_bar === null)
            const wide = row.width
            compare(wide, frame.width - 56)
            // A page slot shorter than the column.
            window.minimumHeight = 400
            window.height = 400
            tryVerify(() => frame.height < frame.column_height, 3000)
            tryVerify(() => frame.content_overflows && frame.scroll_host.page_bar !== null, 3000)
            compare(row.width, wide - 15)
            compare(frame.scroll_host.x, frame.width - 15)
            // Scrolling by the bar moves the rows.
            const bar = frame.scroll_host.page_bar
            bar.scroll_to(-40)
            compare(frame.view.contentY, 40)
            // Tall again: the bar goes and the rows widen.
            window.height = 780
            tryVerify(() => !frame.content_overflows, 3000)
            verify(frame.scroll_host.page_bar === null)
            compare(row.width, wide)
        }

        function test_before_start_up_the_toolkit_bar_serves() {
            MainWindow.startup_done = false
            window.minimumHeight = 400
            window.height = 400
            const frame = page()
            tryVerify(() => frame.content_overflows, 3000)
            verify(frame.scroll_host.page_bar === null)
            compare(find("GeneralLanguageRow").width, frame.width - 56)
        }

        function test_page_starts_at_the_top_on_every_opening() {
            window.minimumHeight = 400
            window.height = 400
            tryVerify(() => page().content_overflows, 3000)
            page().view.contentY = 60
            mouseClick(find("SettingsTab0"))
            mouseClick(find("SettingsTab2"))
            tryVerify(() => page() !== null, 3000)
            compare(page().view.contentY, 0)
        }
    }
}
