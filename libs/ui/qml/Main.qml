import QtQuick
import Zorvel.Ui

// The main window. Its public state and callbacks are the MainWindow singleton; the
// interface-only state of the root lives here.
Window {
    id: root

    visible: false
    minimumWidth: 980
    minimumHeight: 760
    width: 1180
    height: 780
    color: ThemePalette.background
    title: MainWindow.current_page === 2
           ? (MainWindow.english_ui ? "Zorvel · Venue interpretation" : "Zorvel · 会场口译")
           : (MainWindow.english_ui ? "Zorvel · Meeting translation" : "Zorvel · 会议翻译")

    // The window-wide key scope: every overlay is its child.
    Item {
        id: window_keys
        objectName: "window_keys"
        anchors.fill: parent
        focus: true
    }
}
