import QtQuick
import Zorvel.Ui

// The 52-px strip at the top of the live page: the service button, a divider, the language row
// (my language, swap, their language), then at the right end the sign-in chip and the status
// pill. The row is 36 px high at y 8, with 12 px padding on the left, 16 on the right and 10
// between cells. In a narrow window the service button, the language fields and the sign-in chip
// give way to the status pill (Root.language_bar's chip widths), so nothing overlaps.
Rectangle {
    id: bar

    objectName: "LanguageBar"

    readonly property bool venue_page: MainWindow.current_page === 2
    readonly property bool service_enabled: MainWindow.signed_in && !MainWindow.translating && !MainWindow.venue_active
    readonly property bool swap_enabled: !Root.page.session_running && (!venue_page || MainWindow.venue_voice_valid)

    color: ThemePalette.background

    function activate_service() {
        if (!service_enabled)
            return
        Root.service_picker.toggle(venue_page, false)
    }

    // Swaps pressed whose answer has not come yet, and whether one of those answered so far
    // traded the pair. The program answers every swap once, after the fields show the pair it
    // holds (MainWindow.language_swap_answers, language_swap_refused): once every press is
    // answered, the bar says the pair the fields show, or, where each swap was refused, so.
    property int swaps_unanswered: 0
    property bool swap_made: false
    onVenue_pageChanged: {
        swaps_unanswered = 0
        swap_made = false
    }
    Connections {
        target: MainWindow
        function onLanguage_swap_answersChanged() {
            if (bar.swaps_unanswered === 0)
                return
            bar.swaps_unanswered -= 1
            if (!MainWindow.language_swap_refused)
                bar.swap_made = true
            if (bar.swaps_unanswered > 0)
                return
            const made = bar.swap_made
            bar.swap_made = false
            if (made)
                bar.say_languages()
            else if (!bar.refusal_told_by_notice())
                Announcer.say(Tr.pick("无法互换语言", "The languages can't be swapped"))
        }
    }
    // The meeting page's notice as the first unanswered swap was pressed: a refusal that comes
    // with a new notice (the swap could not be saved) is told by that notice, which the control
    // bar says as it shows; a second line beside it would say the one refusal twice.
    property string notice_at_press: ""
    function refusal_told_by_notice(): bool {
        return !venue_page && MainWindow.notice_text !== "" && MainWindow.notice_text !== notice_at_press
    }

    function activate_swap() {
        if (!swap_enabled)
            return
        // Counted before the program is asked: it may answer at once.
        if (swaps_unanswered === 0)
            notice_at_press = MainWindow.notice_text
        swaps_unanswered += 1
        if (venue_page) {
            MainWindow.venue_settings_changed()
        } else {
            MainWindow.direction_index = MainWindow.direction_index === 0 ? 1 : 0
            MainWindow.direction_changed(MainWindow.direction_index)
        }
        // The focus stays on the swap button.
    }
    // One sentence: in English the second field's caption goes on in lower case ("I speak
    // English, they speak 中文").
    function say_languages() {
        const theirs = right_selector.title + " " + right_selector.value
        Announcer.say(Tr.pick("{}，{}", "{}, {}", left_selector.title + " " + left_selector.value,
                              MainWindow.english_ui ? theirs.charAt(0).toLowerCase() + theirs.slice(1) : theirs))
    }

    Item {
        id: row
        objectName: "LanguageBarRow"
        y: 8
        width: bar.width
        height: 36

        AppButton {
            id: service_button
            objectName: "ServiceButton"
            x: 12
            width: Root.language_bar.service_chip_width
            height: 36
            variant: "ghost"
            text: Root.page.service_label
            label_font_size: 16
            label_font_weight: 600
            label_alignment: Text.AlignLeft
            label_inset: 10
            show_chevron: bar.service_enabled
            dim_when_disabled: false
            enabled: bar.service_enabled
            onClicked: bar.activate_service()
        }

        Item {
            id: divider_slot
            x: service_button.x + service_button.width + 10
            width: 9
            height: 36
            Rectangle {
                objectName: "LanguageBarDivider"
                x: 4
                y: 8
                width: 1
                height: 20
                color: ThemePalette.border
            }
        }

        Item {
            id: language_row
            objectName: "LanguageRow"
            x: divider_slot.x + 9 + 10
            width: left_selector.width + 2 + 36 + 2 + right_selector.width
            height: 36

            DropdownField {
                id: left_selector
                objectName: "LeftSelector"
                width: Root.language_bar.source_field_shown_width
                height: 36
                title: Root.page.source_caption
                value: Root.page.source_language_name
                enabled: !Root.page.session_running
                         && (!bar.venue_page || Root.rows.row_count(MainWindow.venue_source_language_options) >= 2)
                expanded: Root.language_picker.open && Root.language_picker.side === 0
                onClicked: Root.language_picker.open_for(0)
            }
            AppButton {
                objectName: "SwapButton"
                x: left_selector.width + 2
                width: 36
                height: 36
                variant: "ghost"
                mark: "swap"
                accessible_label: Tr.pick("互换语言", "Swap languages")
                enabled: bar.swap_enabled
                onClicked: bar.activate_swap()
            }
            DropdownField {
                id: right_selector
                objectName: "RightSelector"
                x: left_selector.width + 2 + 36 + 2
                width: Root.language_bar.target_field_shown_width
                height: 36
                title: Root.page.target_caption
                value: Root.page.target_language_name
                enabled: !Root.page.session_running
                expanded: Root.language_picker.open && Root.language_picker.side === 1
                onClicked: Root.language_picker.open_for(1)
            }
        }

        Item {
            id: status_cell
            x: bar.width - 16 - width
            width: status_pill.natural_width
            height: 36

            StatusBadge {
                id: status_pill
                objectName: "StatusPill"
                y: 6
                width: natural_width
                height: 24
                badge_width: natural_width
                tone: Root.page.session_failed ? "danger"
                      : Root.page.connecting ? "connecting"
                      : Root.page.session_running ? "live" : "idle"
                label: Root.page.session_failed ? Tr.pick("连接失败", "Connection failed")
                       : !Root.page.session_running ? Tr.pick("未开始", "Idle")
                       : Root.page.connecting ? Tr.pick("正在连接", "Connecting")
                       : bar.venue_page ? Tr.pick("口译中", "Interpreting")
                       : Tr.pick("翻译中", "Translating")
                detail_text: Root.page.elapsed_text
                show_detail: Root.page.session_running && Root.page.session_live
            }
            // The session's state is said as it changes (a start, a stop, a failure): the start
            // button renamed with it is no message beside it.
            Announced {
                text: status_pill.label
                initial: false
                about: "session"
            }
        }

        SignInChip {
            id: sign_in_chip
            x: status_cell.x - 10 - width
            width: Root.language_bar.sign_in_chip_width
        }
    }

    // The right end's parts, of which the chips' widths and the page's least width are made.
    Binding {
        target: Root.language_bar
        property: "status_width"
        value: status_cell.width
    }
    Binding {
        target: Root.language_bar
        property: "chip_natural_width"
        value: sign_in_chip.natural_width
    }
}
