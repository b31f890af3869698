import QtQuick
import QtTest
import Zorvel.Ui

// The root window itself: size limits, background, title and the window-wide key scope.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "MainQml"
        when: windowShown

        function init() {
            Harness.reset()
        }

        function test_size_limits_and_initial_size() {
            const window = createTemporaryObject(main_window, root)
            verify(window !== null)
            compare(window.minimumWidth, 980)
            compare(window.minimumHeight, 760)
            compare(window.width, 1180)
            compare(window.height, 780)
            compare(window.visible, false, "nothing shows before the application runs the window")
        }

        function test_background_follows_the_theme() {
            const window = createTemporaryObject(main_window, root)
            verify(Qt.colorEqual(window.color, "#FAFAFA"))
            Harness.set_dark_mode(true)
            verify(Qt.colorEqual(window.color, "#1F1F1F"))
        }

        function test_title_follows_the_page_and_the_language_data() {
            return [
                { tag: "meeting zh", page: 0, english: false, title: "Zorvel · 会议翻译" },
                { tag: "history zh", page: 1, english: false, title: "Zorvel · 历史记录" },
                { tag: "history en", page: 1, english: true, title: "Zorvel · History" },
                { tag: "venue zh", page: 2, english: false, title: "Zorvel · 会场口译" },
                { tag: "meeting en", page: 0, english: true, title: "Zorvel · Meeting translation" },
                { tag: "venue en", page: 2, english: true, title: "Zorvel · Venue interpretation" },
            ]
        }
        function test_title_follows_the_page_and_the_language(data) {
            const window = createTemporaryObject(main_window, root)
            MainWindow.current_page = data.page
            MainWindow.english_ui = data.english
            compare(window.title, data.title)
        }

        function test_keyboard_focus_starts_in_the_window_key_scope() {
            const window = createTemporaryObject(main_window, root)
            const keys = findChild(window.contentItem, "window_keys")
            verify(keys !== null)
            verify(keys.focus)
        }
    }
}
