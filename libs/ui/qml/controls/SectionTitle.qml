import QtQuick
import Zorvel.Ui

// The heading that opens a section of a settings or account page: 13-px semi-bold text 20 px
// below the top of its box, 4 px in the `compact` form of a page's first section.
Item {
    id: root

    property string title: ""
    property bool compact: false

    AppText {
        objectName: "SectionTitleText"
        accessible_role: Accessible.Heading
        x: 0
        y: root.compact ? 4 : 20
        width: root.width
        height: 19.5
        text: root.title
        font_size: 13
        font_weight: 600
        color: ThemePalette.text
    }
}
