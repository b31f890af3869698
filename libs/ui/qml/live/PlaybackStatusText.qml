import QtQuick
import Zorvel.Ui

// Where the translated speech goes while a session is live: played directly on the venue page,
// otherwise the application's line about the virtual microphone's queue. Passive text.
Text {
    objectName: "PlaybackStatusText"
    height: 18
    text: Root.page.venue_page ? Tr.pick("直接播报译声", "Direct speech playback")
                          : UiTranslator.tr(MainWindow.virtual_mic_queue_text)
    font.pixelSize: 12
    color: ThemePalette.text_muted
    clip: true
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
