import QtQuick
import Zorvel.Ui

// The working surface whenever the first-run wizard is not shown: a fixed 252-px sidebar (brand,
// the three page entries, the recent sessions, the audio-route line, the settings entry and the
// language and appearance toggles) beside the page area, which holds the live page (pages 0 and
// 2) or the parts of the history page (page 1).
Item {
    id: shell

    objectName: "AppShell"

    // The sidebar column's fixed cells: 44 + brand + 3 entries + heading + recent rows + divider
    // + route line + toolbar + 10, with 2 px between neighbours; the page area's own minimum
    // comes on top where it is larger.
    readonly property int recent_count: MainWindow.recent_rows.count
    readonly property real sidebar_minimum_height: {
        const cells = [brand.height, 36, 36, 36]
        if (recent_count > 0)
            cells.push(38)
        for (let i = 0; i < recent_count; ++i)
            cells.push(34)
        cells.push(0, 1, 36, 36)
        return 44 + 10 + cells.reduce((a, b) => a + b, 0) + 2 * (cells.length - 1)
    }
    // The least width: the side bar and the page area's least, the live page's or History's.
    readonly property real page_minimum_width: live_pages.count > 0 ? live_pages.itemAt(0).implicitWidth
                                             : history_browser.item ? history_browser.item.implicitWidth : 0
    implicitWidth: 252 + page_minimum_width
    implicitHeight: sidebar_minimum_height

    Rectangle {
        id: sidebar
        objectName: "Sidebar"
        x: 0
        width: 252
        height: shell.height
        color: ThemePalette.surface_sunken

        // Upper cells from y 44 down, 2 px apart: brand, the three entries, then the heading and
        // the recent rows while there are any.
        Item {
            id: upper
            x: 10
            y: 44
            width: 232
            height: recent_top + (shell.recent_count > 0 ? 38 + 2 + shell.recent_count * 36 - 2 : -2)

            readonly property real entries_top: brand.height + 2
            readonly property real recent_top: entries_top + 3 * 38

            // Brand: the logo at the row's top, the name beside it; 16 px below.
            Item {
                id: brand
                objectName: "BrandRow"
                width: 232
                height: Math.max(24, product_name.implicitHeight) + 16

                BrandLogo {
                    objectName: "BrandLogo"
                    x: 10
                    y: 0
                    width: 24
                    height: 24
                }
                AppText {
                    id: product_name
                    objectName: "ProductName"
                    x: 44
                    width: 188
                    height: brand.height - 16
                    text: "Zorvel"
                    font_size: 15
                    font_weight: 600
                    color: ThemePalette.text
                    vertical_alignment: Text.AlignVCenter
                }
            }

            NavIcon {
                objectName: "MeetingEntry"
                y: upper.entries_top
                width: 232
                height: 36
                name: "wave"
                text: Tr.pick("会议翻译", "Meeting translation")
                active: MainWindow.current_page === 0
                told_by: "page"
                onClicked: shell.show_page(0)
            }
            NavIcon {
                objectName: "VenueEntry"
                y: upper.entries_top + 38
                width: 232
                height: 36
                name: "wave"
                text: Tr.pick("会场口译", "Venue interpretation")
                active: MainWindow.current_page === 2
                told_by: "page"
                onClicked: shell.show_page(2)
            }
            NavIcon {
                objectName: "HistoryEntry"
                y: upper.entries_top + 2 * 38
                width: 232
                height: 36
                name: "clock"
                text: Tr.pick("历史记录", "History")
                active: MainWindow.current_page === 1
                told_by: "page"
                onClicked: shell.show_page(1)
            }

            Loader {
                objectName: "recent_heading_slot"
                y: upper.recent_top
                active: shell.recent_count > 0
                width: 232
                height: 38
                sourceComponent: Component { RecentSessionsHeader {} }
            }
            Repeater {
                model: MainWindow.recent_rows
                RecentSessionRow {
                    required property int index
                    y: upper.recent_top + 38 + 2 + index * 36
                }
            }
        }

        // Lower cells, bottom-aligned 10 px above the window's edge; the flexible space is what
        // lies between the two groups.
        Column {
            id: lower
            x: 10
            width: 232
            y: Math.max(upper.y + upper.height + 2, shell.height - 10 - height)
            spacing: 2

            Rectangle {
                objectName: "SidebarDivider"
                width: 232
                height: 1
                color: ThemePalette.border
            }
            AudioRouteChip {}
            Item {
                objectName: "SidebarToolbar"
                width: 232
                height: 36

                NavIcon {
                    objectName: "SettingsEntry"
                    x: 0
                    width: parent.width - 2 - 40 - 2 - 40
                    height: 36
                    name: "settings"
                    text: Tr.pick("设置", "Settings")
                    active: false
                    onClicked: {
                        MainWindow.settings_tab = 0
                        MainWindow.settings_open = true
                    }
                }
                AppButton {
                    objectName: "LanguageToggle"
                    x: parent.width - 40 - 2 - 40
                    width: 40
                    height: 36
                    variant: "ghost"
                    text: MainWindow.english_ui ? "中" : "EN"
                    // What a press does, with the language it gives in its own words.
                    accessible_label: Tr.pick("界面切换为 English", "Switch the interface to 中文")
                    label_font_size: 14
                    label_font_weight: 500
                    onClicked: {
                        MainWindow.english_ui = !MainWindow.english_ui
                        MainWindow.ui_language_changed(MainWindow.english_ui)
                    }
                }
                AppButton {
                    id: appearance_toggle
                    objectName: "AppearanceToggle"
                    x: parent.width - 40
                    width: 40
                    height: 36
                    variant: "ghost"
                    text: ""
                    mark: ThemePalette.dark ? "sun" : "moon"
                    accessible_label: Tr.pick("外观", "Appearance")
                    accessible_description: ThemePalette.dark ? Tr.pick("深色", "Dark") : Tr.pick("浅色", "Light")
                    accessible_checkable: true
                    accessible_checked: ThemePalette.dark
                    told_by: "theme"
                    onClicked: {
                        ThemePalette.set_dark_mode(!ThemePalette.dark)
                        MainWindow.appearance_changed(ThemePalette.dark)
                        // The theme now on is said: the focus stays on the toggle.
                        Announcer.say(appearance_toggle.accessible_description, "theme")
                    }
                }
            }
        }
    }

    // The page the side bar (or the window) switched to is said: the focus stays on its entry,
    // whose selected state is no message beside it. An entry of the side bar says its page as it
    // switches to it, before the page is built: a screen reader takes the window's messages in
    // their order, and the new page's parts, each appearing, would come first. A switch the
    // window makes by itself is said once it has run its course.
    property int page_said: -1
    function page_name(page: int): string {
        return page === 1 ? Tr.pick("历史记录", "History")
             : page === 2 ? Tr.pick("会场口译", "Venue interpretation")
             : Tr.pick("会议翻译", "Meeting translation")
    }
    function show_page(page: int) {
        if (page === MainWindow.current_page)
            return
        if (MainWindow.startup_done) {
            shell.page_said = page
            Announcer.say(shell.page_name(page), "page")
        }
        MainWindow.current_page = page
    }
    Connections {
        target: MainWindow
        function onCurrent_pageChanged() {
            if (MainWindow.startup_done && MainWindow.current_page !== shell.page_said)
                Qt.callLater(shell.say_page)
            shell.page_said = -1
        }
    }
    // The history page's way to meeting translation: the page is said as it switches, and the
    // focus lands on the new page's start control (not on whatever comes first in it).
    function start_from_history() {
        shell.show_page(0)
        const live = live_pages.count > 0 ? live_pages.itemAt(0) : null
        if (live)
            live.take_start_focus()
    }
    function say_page() {
        Announcer.say(shell.page_name(MainWindow.current_page), "page")
    }

    // The page area: the live page for pages 0 and 2 (built anew for each page), the history
    // page's header, divider and then its empty state or browser for page 1, else nothing.
    Rectangle {
        id: page_area
        objectName: "PageArea"
        x: 252
        width: Math.max(0, shell.width - 252)
        height: shell.height
        color: ThemePalette.background

        readonly property bool history_shown: MainWindow.current_page === 1
        readonly property bool history_empty: MainWindow.history_rows.count === 0 && MainWindow.history_query === ""
                                              && !Root.history_search_running

        Repeater {
            id: live_pages
            model: Root.page.live_page_shown ? [MainWindow.current_page] : []
            LivePage {
                required property int modelData
                page: modelData
                width: page_area.width
                height: page_area.height
            }
        }

        Loader {
            id: history_header
            active: page_area.history_shown
            width: page_area.width
            height: 52
            sourceComponent: Component { HistoryHeader {} }
        }
        Loader {
            active: page_area.history_shown
            y: 52
            width: page_area.width
            height: 1
            sourceComponent: Component { HistoryHeaderDivider {} }
        }
        Loader {
            active: page_area.history_shown && page_area.history_empty
            y: 53
            width: page_area.width
            height: Math.max(0, page_area.height - 53)
            sourceComponent: Component { HistoryEmptyState { onStart_requested: shell.start_from_history() } }
        }
        Loader {
            id: history_browser
            active: page_area.history_shown && !page_area.history_empty
            y: 53
            width: page_area.width
            height: Math.max(0, page_area.height - 53)
            sourceComponent: Component { HistoryBrowser {} }
        }
    }
}
