import QtQuick
import Zorvel.Ui

// One row of the meeting-language list: the language's own name, with its name in the interface
// language under it when the two differ. The third row also carries the divider and the heading
// "更多语言" above it, which set the first two rows apart. A row the open side may not choose
// (or any row while translating) is grey and takes no click.
Item {
    id: section

    // One record of MainWindow.meeting_language_options: source_row and target_row are the row's
    // own index when my side or the other side may choose it, else -1.
    required property int index
    required property string name_zh
    required property string name_en
    required property string name_native
    required property int source_row
    required property int target_row
    // The list viewport's width.
    property real viewport_width: 0

    readonly property int choice_index: Root.language_picker.side === 0 ? source_row : target_row
    readonly property string localized_name: MainWindow.english_ui ? name_en : name_zh
    readonly property bool more_heading: index === 2
    readonly property real row_width: MainWindow.startup_done ? viewport_width - 12 : viewport_width
    readonly property real row_height: (localized_name === name_native ? 40 : 55) + (more_heading ? 36 : 0)
    readonly property alias body: body

    x: MainWindow.startup_done ? 6 : 0
    width: row_width
    height: row_height

    Item {
        objectName: "LanguagePickerDivider"
        visible: section.more_heading
        width: section.row_width
        height: 13
        Rectangle {
            x: 4
            y: 6
            width: parent.width - 8
            height: 1
            color: ThemePalette.border
        }
    }
    Item {
        objectName: "LanguagePickerMoreHeading"
        visible: section.more_heading
        y: 13
        width: section.row_width
        height: 23
        Text {
            x: 10
            y: 2
            height: 17
            text: Tr.pick("更多语言", "More languages")
            color: ThemePalette.text_muted
            font.pixelSize: 11
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    OptionRowBody {
        id: body
        objectName: "LanguagePickerRow" + section.index
        y: section.more_heading ? 36 : 0
        width: Math.max(section.row_width, minimum_width)
        title: section.name_native
        subtitle: section.localized_name === section.name_native ? "" : section.localized_name
        enabled: !MainWindow.translating && section.choice_index >= 0
        highlighted: enabled && Root.language_picker.highlight === section.index
        selected: section.index === (Root.language_picker.side === 0 ? MainWindow.meeting_source_index
                                                                     : MainWindow.language_index)
        onClicked: Root.language_picker.choose_row(section.index)
    }
}
