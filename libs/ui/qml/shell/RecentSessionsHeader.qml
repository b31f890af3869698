import QtQuick
import Zorvel.Ui

// The "Recent" heading above the recent-session rows of the sidebar.
AppText {
    objectName: "RecentSessionsHeader"
    width: 232
    height: 38
    text: Tr.pick("最近", "Recent")
    font_size: 12
    color: ThemePalette.text_muted
    vertical_alignment: Text.AlignBottom
    overflow: Text.ElideRight
}
