import QtQuick
import Zorvel.Ui

// The last step: how audio travels on each side, then the devices to pick in the meeting app.
Column {
    id: step
    objectName: "WizardMeetingStep"

    readonly property string microphone_title: MainWindow.mic_index > 0
        ? Root.rows.text_at(MainWindow.mic_options, MainWindow.mic_index) : Tr.pick("你的麦克风", "Your microphone")

    AppText {
        objectName: "WizardSpeakDiagramLabel"
        width: step.width
        height: 18
        text: Tr.pick("你说的话", "What you say")
        font_size: 12
        color: ThemePalette.text_muted
    }
    Item { width: 1; height: 8 }
    RouteDiagramNode {
        objectName: "WizardSpeakDiagram"
        width: step.width
        from_title: step.microphone_title
        from_detail: Tr.pick("你的声音", "Your voice")
        to_title: MainWindow.virtual_mic_endpoint_text
        to_detail: Tr.pick("会议里的麦克风", "Meeting microphone")
        to_emphasized: true
    }
    Item { width: 1; height: 18 }
    AppText {
        objectName: "WizardListenDiagramLabel"
        width: step.width
        height: 18
        text: Tr.pick("对方的话", "What they say")
        font_size: 12
        color: ThemePalette.text_muted
    }
    Item { width: 1; height: 8 }
    RouteDiagramNode {
        objectName: "WizardListenDiagram"
        width: step.width
        from_title: MainWindow.meeting_bus_endpoint_text
        from_detail: Tr.pick("会议里的扬声器", "Meeting speaker")
        from_emphasized: true
        to_title: Root.rows.text_at(MainWindow.speaker_options, MainWindow.speaker_index)
        to_detail: Tr.pick("你听到译声", "You hear the translation")
    }
    Item { width: 1; height: 24 }
    WizardMeetingDevices {
        objectName: "WizardMeetingDevices"
        width: step.width
    }
}
