import QtQuick
import Zorvel.Ui

// A title over an optional wrapping caption, with an optional divider along the bottom. Its
// height follows the caption: 45, or the caption's height + 47; 1 more with the divider. An
// empty caption takes no space.
Item {
    id: root

    property string title: ""
    property string caption: ""
    property bool show_divider: true

    readonly property bool has_caption: caption.length > 0

    height: (has_caption ? caption_text.implicitHeight + 47 : 45) + (show_divider ? 1 : 0)
    implicitHeight: height

    Rectangle {
        objectName: "TitleCaptionDivider"
        visible: root.show_divider
        y: root.height - 1
        width: root.width
        height: 1
        color: ThemePalette.border
    }
    AppText {
        objectName: "TitleCaptionTitle"
        y: 12
        width: root.width
        height: 21
        text: root.title
        font_size: 14
        color: ThemePalette.text
        overflow: Text.ElideRight
    }
    AppText {
        id: caption_text
        objectName: "TitleCaptionCaption"
        accessible_role: Accessible.Paragraph
        visible: root.has_caption
        y: 35
        width: root.width
        height: implicitHeight
        text: root.caption
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
}
