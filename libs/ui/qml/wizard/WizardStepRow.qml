import QtQuick
import QtQuick.Shapes
import Zorvel.Ui

// One row of the wizard's step column: a state circle (number, or a check mark once the step
// is done) and the step's name. Display only.
Item {
    id: row

    property int step_index: 0
    property string step_name: ""
    readonly property bool is_current: Root.onboarding_step === step_index
    readonly property bool is_done: Root.onboarding_step > step_index
    readonly property int step_number: step_index + 1

    width: 232
    height: 40

    Rectangle {
        id: circle
        objectName: "WizardStepCircle"
        x: 10
        y: 9
        width: 22
        height: 22
        radius: 11
        color: row.is_current ? ThemePalette.text : (row.is_done ? ThemePalette.success_tint_12 : ThemePalette.surface)
        border.width: row.is_current || row.is_done ? 0 : 1
        border.color: ThemePalette.border

        Shape {
            objectName: "WizardStepMarker"
            visible: row.is_done
            x: 5
            y: 6
            width: 12
            height: 10
            antialiasing: true
            ShapePath {
                fillColor: "transparent"
                strokeColor: ThemePalette.success
                strokeWidth: 1.5
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 1; startY: 5
                PathLine { x: 4.5; y: 8.5 }
                PathLine { x: 11; y: 1 }
            }
        }
        Text {
            objectName: "WizardStepNumber"
            visible: !row.is_done
            text: String(row.step_number)
            font.pixelSize: 11
            font.weight: 600
            color: row.is_current ? ThemePalette.background : ThemePalette.text_muted
            x: (22 - implicitWidth) / 2
            y: (22 - implicitHeight) / 2
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
    }

    Text {
        objectName: "WizardStepName"
        x: 44
        width: row.width - 54
        height: 40
        text: row.step_name
        font.pixelSize: 14
        font.weight: row.is_current ? 500 : 400
        color: row.is_current ? ThemePalette.text : ThemePalette.text_muted
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
