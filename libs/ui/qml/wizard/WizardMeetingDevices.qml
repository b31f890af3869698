import QtQuick
import Zorvel.Ui

// The framed pair of device names to pick in the meeting app, each with a copy button.
Rectangle {
    id: block

    readonly property bool show_copy: !MainWindow.virtual_devices_missing

    implicitHeight: 106
    height: 106
    radius: 12
    color: ThemePalette.surface
    border.width: 1
    border.color: ThemePalette.border

    Column {
        x: 1
        y: 1
        width: block.width - 2
        CopyableDeviceName {
            objectName: "MeetingMicrophoneRow"
            width: parent.width
            row_label: Tr.pick("麦克风", "Microphone")
            device_name: MainWindow.virtual_mic_endpoint_text
            show_copy_button: block.show_copy
            show_divider: true
            onCopy_requested: MainWindow.copy_text(MainWindow.virtual_mic_endpoint_text)
        }
        CopyableDeviceName {
            objectName: "MeetingSpeakerRow"
            width: parent.width
            row_label: Tr.pick("扬声器", "Speaker")
            device_name: MainWindow.meeting_bus_endpoint_text
            show_copy_button: block.show_copy
            show_divider: false
            onCopy_requested: MainWindow.copy_text(MainWindow.meeting_bus_endpoint_text)
        }
    }
}
