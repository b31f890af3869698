import QtQuick
import Zorvel.Ui

// The red line under the voice field telling why a voice change did not take effect: the
// application's message in the interface language, said to a screen reader as it appears.
AppText {
    id: notice
    objectName: "ServicePageNotice"
    height: implicitHeight
    text: UiTranslator.tr(MainWindow.voice_settings_message)
    font_size: 12
    color: ThemePalette.danger
    wrap: Text.WordWrap

    Announced { text: notice.text }
}
