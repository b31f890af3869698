import QtQuick
import Zorvel.Ui

// The audio tab's header action: asks the application to list the audio devices again. Always
// enabled; the 30-px button is centred in the header row's height.
Item {
    objectName: "RefreshDevicesButton"
    width: MainWindow.english_ui ? 144 : 100
    implicitWidth: width
    implicitHeight: 30

    AppButton {
        objectName: "RefreshDevicesAction"
        y: (parent.height - 30) / 2
        width: parent.width
        height: 30
        variant: "ghost"
        icon: "refresh"
        text: Tr.pick("刷新设备", "Refresh devices")
        onClicked: MainWindow.refresh_audio_devices()
    }
}
