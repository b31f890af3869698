import QtQuick
import Zorvel.Ui

// The five-bar level meter of a settings row (23 × 14): grey 4-px bars while idle, green bars
// following `level` (0 to 1) while `active`.
LevelMeter {
    objectName: "SettingsLevelMeter"
    width: 23
    height: 14
}
