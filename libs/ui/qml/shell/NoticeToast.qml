import QtQuick
import Zorvel.Ui

// The transient notice near the bottom of the window: a rounded box, dark on a light window and
// light on a dark one, with the root's displayed toast text wrapped and centred inside. It
// exists while there is a text to show (the window's overlay slot decides) and takes no input;
// a screen reader says each text as it appears. Placed in an item that fills the window.
Item {
    id: toast

    objectName: "NoticeToast"

    readonly property string text: Root.toast_display_text
    // The box: at most W - 64 wide, 14 px padding left and right and 8 px above and below, its
    // bottom edge 96 px above the window's.
    readonly property real box_width: Math.min(unwrapped.implicitWidth + 28, width - 64)
    readonly property real box_height: message.implicitHeight + 16

    Announced {
        text: toast.text
    }

    // The text's width on one line, measured apart from the wrapped text so that the box width
    // does not depend on itself.
    AppText {
        id: unwrapped
        visible: false
        text: toast.text
        font_size: 13
        line_height: 19.5
    }

    SoftShadow {
        objectName: "NoticeToastShadow"
        x: box.x
        y: box.y
        width: box.width
        height: box.height
        radius: 10
        blur: 12
        offset_y: 4
        color: ThemePalette.shadow
    }
    Rectangle {
        id: box
        objectName: "NoticeToastBox"
        x: (toast.width - width) / 2
        y: toast.height - height - 96
        width: toast.box_width
        height: toast.box_height
        radius: 10
        color: ThemePalette.text

        AppText {
            id: message
            objectName: "NoticeToastText"
            x: 14
            y: 8
            width: Math.max(0, box.width - 28)
            text: toast.text
            font_size: 13
            line_height: 19.5
            color: ThemePalette.background
            horizontal_alignment: Text.AlignHCenter
            wrap: Text.WordWrap
        }
    }
}
