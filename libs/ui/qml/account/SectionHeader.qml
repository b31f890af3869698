import QtQuick
import Zorvel.Ui

// The heading that opens a section of the account page: one SectionTitle, 47.5 px high, or
// 31.5 px in the compact form of the first section of a view.
Item {
    id: header

    property string title: ""
    property bool compact: false

    height: compact ? 31.5 : 47.5
    implicitHeight: height

    SectionTitle {
        objectName: "SectionHeaderTitle"
        width: header.width
        height: header.height
        title: header.title
        compact: header.compact
    }
}
