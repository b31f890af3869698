import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The floating list under the language bar from which the user picks one side's language: on
// the meeting page the meeting languages (the first two, then "更多语言"), on the venue page the
// venue's speech or playback languages. The panel opens under the selector of its side, 260 px
// wide and at most 580 px high; its list scrolls with Root.language_picker.scroll. A click
// beside the panel on the other selector switches sides, on the same one or anywhere else it
// closes the picker. Keys and choices are the root's (Root.language_picker_key).
Item {
    id: picker
    objectName: "LanguagePicker"

    readonly property bool venue: Root.language_picker.venue
    readonly property bool inset: MainWindow.startup_done
    readonly property real content_height: content.implicitHeight
    readonly property real panel_height: Math.min(content_height + 14, 580)
    readonly property real list_width: inset ? 258 : 246
    readonly property real list_height: panel_height - (inset ? 2 : 14)
    readonly property bool list_overflows: scroll_host.overflow
    readonly property real viewport_width: list_width - (scroll_host.page_bar_shown ? 15 : 0)
    // The heading and note blocks sit 6 px in from both sides of the viewport, flush with it
    // before start-up is done.
    readonly property real block_inset: inset ? 6 : 0

    readonly property real source_selector_x: Root.language_bar.service_chip_width + 264 + 29
    readonly property real target_selector_x: Root.language_bar.their_language_chip_x

    readonly property string heading: venue
        ? (Root.language_picker.side === 0 ? Tr.pick("现场发言的语言", "Venue speech language")
                                           : Tr.pick("扬声器播报的语言", "Speaker playback language"))
        : (Root.language_picker.side === 0 ? Tr.pick("我说的语言", "Language I speak")
                                           : Tr.pick("对方说的语言", "Language they speak"))
    readonly property string note: venue
        ? Tr.pick("实际可用的语言以所选口译服务与音色为准。",
                  "Available languages depend on the selected interpretation service and voice.")
        : Tr.pick("选了对面正在用的语言时，两边会自动互换。实际可用的语言以所选翻译服务为准。",
                  "Picking the other side's language swaps the two. Available languages depend on the selected service.")

    // A click beside the panel: on a selector it is that selector's click, elsewhere it closes.
    function backdrop_clicked(x: real, y: real) {
        const in_band = y >= 8 && y <= 44
        if (in_band && x >= source_selector_x && x < source_selector_x + Root.language_bar.source_field_shown_width)
            Root.language_picker.open_for(0)
        else if (in_band && x >= target_selector_x && x < target_selector_x + Root.language_bar.target_field_shown_width)
            Root.language_picker.open_for(1)
        else
            Root.language_picker.open = false
    }

    MouseArea {
        objectName: "LanguagePickerBackdrop"
        anchors.fill: parent
        onClicked: mouse => picker.backdrop_clicked(mouse.x, mouse.y)
    }

    SoftShadow {
        x: panel.x
        y: panel.y
        width: panel.width
        height: panel.height
        radius: ThemePalette.radius_medium
        blur: 6
        offset_y: 2
        color: ThemePalette.shadow
    }

    Rectangle {
        id: panel
        objectName: "LanguagePickerPanel"
        x: Root.language_bar.language_picker_x
        y: 50
        width: 260
        height: picker.panel_height
        radius: ThemePalette.radius_medium
        color: ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border

        Flickable {
            id: list
            objectName: "LanguagePickerList"
            x: picker.inset ? 1 : 7
            y: picker.inset ? 1 : 7
            width: picker.list_width
            height: picker.list_height
            contentWidth: picker.viewport_width
            contentHeight: Math.max(picker.content_height, height)
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick
            clip: true
            Controls.ScrollBar.vertical: scroll_host.toolkit_bar
            Accessible.role: Accessible.List
            Accessible.name: picker.heading

            // While the list is being built its offset follows the root's (the first layout
            // would otherwise put it back to the top); from then on both ways.
            property bool settled: false
            function apply_scroll() {
                contentY = -Root.language_picker.scroll
                settled = true
            }
            Component.onCompleted: Qt.callLater(apply_scroll)
            onContentYChanged: {
                if (settled && Math.abs(-contentY - Root.language_picker.scroll) > 0.001)
                    Root.language_picker.scroll = -contentY
            }

            Column {
                id: content
                width: picker.viewport_width
                topPadding: picker.inset ? 6 : 0
                bottomPadding: picker.inset ? 6 : 0

                Item {
                    objectName: "LanguagePickerHeadingBlock"
                    x: picker.block_inset
                    width: picker.viewport_width - 2 * picker.block_inset
                    height: 34
                    Text {
                        objectName: "LanguagePickerHeading"
                        x: 10
                        y: 6
                        height: 20
                        text: picker.heading
                        color: ThemePalette.text
                        font.pixelSize: 13
                        font.weight: 600
                        verticalAlignment: Text.AlignVCenter
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Repeater {
                    model: picker.venue ? [] : MainWindow.meeting_language_options
                    delegate: LanguagePickerSection {
                        viewport_width: picker.viewport_width
                    }
                }
                Repeater {
                    model: picker.venue ? Root.language_picker.venue_rows : []
                    delegate: LanguagePickerOptionRow {
                        viewport_width: picker.viewport_width
                    }
                }
                Item {
                    objectName: "LanguagePickerNoteBlock"
                    x: picker.block_inset
                    width: picker.viewport_width - 2 * picker.block_inset
                    height: note_text.implicitHeight + 10
                    AppText {
                        id: note_text
                        objectName: "LanguagePickerNote"
                        x: 10
                        y: 6
                        width: parent.width - 20
                        height: implicitHeight
                        text: picker.note
                        font_size: 12
                        wrap: Text.WordWrap
                        color: ThemePalette.text_muted
                    }
                }
            }
        }

        Binding {
            target: list
            property: "contentY"
            value: -Root.language_picker.scroll
        }

        PageScrollHost {
            id: scroll_host
            flickable: list
            corner_radius: 11
            x: list.x + list.width - 15
            y: list.y
            height: list.height
        }
    }
}
