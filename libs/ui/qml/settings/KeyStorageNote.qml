import QtQuick
import Zorvel.Ui

// The closing note of the translation-service page: where saved keys are kept on this platform.
Item {
    id: note
    objectName: "KeyStorageNote"

    readonly property string text: MainWindow.is_windows
        ? Tr.pick("在此保存的密钥由 Windows DPAPI 加密，不会写入 settings.toml。",
                  "Keys saved here are encrypted with Windows DPAPI, never written to settings.toml.")
        : Tr.pick("在此保存的密钥经 AES-256-GCM 加密并绑定当前用户，不会写入 settings.toml。",
                  "Keys saved here are encrypted with AES-256-GCM and bound to this user, never written to settings.toml.")

    height: Math.max(note_text.implicitHeight, 14) + 16

    LinePath {
        objectName: "KeyStorageNoteIcon"
        y: (Math.max(note_text.implicitHeight, 14) - 14) / 2 + 16
        width: 14
        height: 14
        stroke_width: 1.7
        stroke_color: ThemePalette.text_muted
        path: "M12 3 L5 6 L5 12 C5 16.5 8 19.5 12 21 C16 19.5 19 16.5 19 12 L19 6 Z"
    }
    AppText {
        id: note_text
        objectName: "KeyStorageNoteText"
        accessible_role: Accessible.Paragraph
        x: 22
        y: 16
        width: Math.max(note.width - 22, 0)
        height: implicitHeight
        text: note.text
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
}
