import QtQuick
import Zorvel.Ui

// The floating menu in which the user picks how speech is translated: the four personal-key
// providers, the hosted service and the way to the service settings. Placed 4 px under the
// ready panel's service field when opened from there (kept 10 px inside the window's right
// edge), else at (264, 48) under the language bar's service button. A click beside the rows
// closes it; keys are the root's (Root.service_picker_key).
Item {
    id: picker
    objectName: "ServicePicker"

    // As wide as the widest row needs, at least 300 px; rows are 14 px narrower.
    readonly property real widest_row: Math.max(row_0.minimum_width, row_1.minimum_width, row_2.minimum_width,
                                                row_3.minimum_width, hosted_row.minimum_width, manage_row.minimum_width)
    readonly property real panel_width: Math.max(300, widest_row + 14)
    readonly property real row_width: panel_width - 14
    readonly property real panel_height: rows.implicitHeight + 14
    readonly property rect anchor: Root.service_picker_anchor
    readonly property real panel_x: Root.service_picker_anchored
        ? Math.min(anchor.x, picker.width - panel_width - 10) : 264
    readonly property real panel_y: Root.service_picker_anchored ? anchor.y + anchor.height + 4 : 48

    function choose_hosted() {
        if (MainWindow.translating || MainWindow.venue_active)
            return
        MainWindow.service_mode_selected(true)
        Root.service_picker_open = false
    }

    function open_settings() {
        // The settings window is open before the picker closes, so the focus stays with it.
        MainWindow.settings_tab = 0
        MainWindow.settings_open = true
        Root.service_picker_open = false
    }

    MouseArea {
        objectName: "ServicePickerBackdrop"
        anchors.fill: parent
        onClicked: Root.service_picker_open = false
    }

    SoftShadow {
        x: picker.panel_x
        y: picker.panel_y
        width: picker.panel_width
        height: picker.panel_height
        radius: ThemePalette.radius_medium
        blur: 8
        offset_y: 2
        color: ThemePalette.shadow
    }

    Rectangle {
        id: panel
        objectName: "ServicePickerPanel"
        x: picker.panel_x
        y: picker.panel_y
        width: picker.panel_width
        height: picker.panel_height
        radius: ThemePalette.radius_medium
        color: ThemePalette.surface
        border.width: 1
        border.color: ThemePalette.border

        Column {
            id: rows
            objectName: "ServicePickerRows"
            x: 7
            y: 7
            width: picker.row_width
            // Its rows are the items of one list, so a screen reader can say where each stands.
            Accessible.role: Accessible.List
            Accessible.name: Tr.pick("翻译服务", "Translation service")

            ServicePickerProviderRow { id: row_0; objectName: "ServicePickerRow0"; index: 0; width: picker.row_width }
            ServicePickerProviderRow { id: row_1; objectName: "ServicePickerRow1"; index: 1; width: picker.row_width }
            ServicePickerProviderRow { id: row_2; objectName: "ServicePickerRow2"; index: 2; width: picker.row_width }
            ServicePickerProviderRow { id: row_3; objectName: "ServicePickerRow3"; index: 3; width: picker.row_width }
            Item {
                objectName: "ServicePickerDivider"
                width: picker.row_width
                height: 13
                Rectangle {
                    x: 4
                    y: 6
                    width: parent.width - 8
                    height: 1
                    color: ThemePalette.border
                }
            }
            OptionRowBody {
                id: hosted_row
                objectName: "ServicePickerHostedRow"
                width: picker.row_width
                title: Tr.pick("Zorvel 服务 · 自动", "Zorvel service · Automatic")
                subtitle: Tr.pick("无需本机密钥，我说与我听分别按用量计费",
                                  "No local key required. Speaking and listening are billed separately.")
                selected: MainWindow.managed_mode
                highlighted: Root.service_picker_highlight === 4
                onClicked: picker.choose_hosted()
            }
            OptionRowBody {
                id: manage_row
                objectName: "ServicePickerManageRow"
                width: picker.row_width
                title: Tr.pick("管理服务与密钥…", "Manage services and keys…")
                show_key_mark: true
                highlighted: Root.service_picker_highlight === 5
                onClicked: picker.open_settings()
            }
        }
    }
}
