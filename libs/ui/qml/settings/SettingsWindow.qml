import QtQuick
import Zorvel.Ui

// The settings overlay: a dimmed backdrop over the whole main window and a centred panel with
// the close button and the five tabs in its sidebar, the selected tab's heading and header
// action, and the page of the selected tab. It opens with the keyboard focus on its first
// control, the close button (Main.qml); the focus stays inside: its layer hands Tab and
// Shift+Tab round to the other end (ModalLayer.qml). The window keeps no settings of its own; the tab is
// MainWindow.settings_tab and closing writes MainWindow.settings_open.
Rectangle {
    id: window
    objectName: "SettingsWindow"

    // A dialog to assistive technology, named by its title (button_accessibility.hpp), with one
    // short description. A screen reader reads that description only where the dialog holds no
    // text of its own that names no control; the pages' texts are headings and paragraphs, or
    // belong to the control they describe, so none is read out with the window.
    AccessibleTraits.kind: AccessibleTraits.Dialog
    Accessible.role: Accessible.Dialog
    Accessible.name: Tr.pick("设置", "Settings")
    Accessible.description: Tr.pick("翻译、音频设备、通用与账号的设置", "Settings for translation, audio devices, the app and your account")

    readonly property int tab: MainWindow.settings_tab
    readonly property real panel_width: Math.min(width - 80, 780)
    readonly property real panel_height: Math.min(height - 70, 580)
    readonly property real panel_x: (width - panel_width) / 2
    readonly property real panel_y: (height - panel_height) / 2
    readonly property bool close_focused: close_button.focused
    readonly property string close_label: Tr.pick("关闭设置", "Close settings")
    readonly property var tab_labels: [Tr.pick("翻译服务", "Translation"), Tr.pick("音频设备", "Audio devices"),
                                       Tr.pick("通用", "General"), Tr.pick("账号", "Account"),
                                       Tr.pick("用量与账单", "Usage & billing")]
    readonly property string heading: tab >= 0 && tab < tab_labels.length ? tab_labels[tab] : ""
    // The content column's width, which the pages fill.
    readonly property real column_width: panel_width - 2 - 200

    color: ThemePalette.scrim

    function close() {
        MainWindow.settings_open = false
    }

    // Gives keyboard focus to the close button (its outline shows).
    function focus_close_button() {
        close_button.forceActiveFocus()
    }

    // Tabs 0-2 switch the page; the account tabs also (re)open the window on that tab and ask
    // for the account and billing data while signed in, on every activation.
    function activate_tab(index: int) {
        // A tab that holds the focus says that it is selected now before its page is built: a
        // screen reader takes the window's messages in their order, and the new page's parts,
        // each appearing, would come first (the page's own messages come with it).
        const entry = tab_repeater.itemAt(index)
        if (index !== MainWindow.settings_tab && entry && entry.focused)
            Announcer.say(Tr.pick("已选择", "Selected"), "settings_tab")
        MainWindow.settings_tab = index
        if (index < 3)
            return
        MainWindow.settings_open = true
        if (MainWindow.signed_in)
            MainWindow.sync_account_billing()
    }

    // A page's own button that shows another tab ("查看账单", "去配置") takes its page away: the
    // focus goes to the tab now selected, which says that the page changed. A tab chosen in the
    // tab bar keeps the focus itself.
    onTabChanged: {
        const entry = tab_repeater.itemAt(tab)
        if (page_had_focus && entry)
            entry.forceActiveFocus(Qt.OtherFocusReason)
    }
    // The last control that held the focus lies in the page (not in the side bar).
    property bool page_had_focus: false
    Connections {
        target: window.Window.window
        function onActiveFocusItemChanged() {
            const item = window.Window.activeFocusItem
            if (!item || !item.activeFocusOnTab)
                return
            let in_page = false
            for (let up = item; up && !in_page; up = up.parent)
                in_page = up === content_column
            window.page_had_focus = in_page
        }
    }

    MouseArea {
        objectName: "SettingsBackdropArea"
        anchors.fill: parent
        onClicked: window.close()
    }

    SoftShadow {
        x: window.panel_x
        y: window.panel_y
        width: window.panel_width
        height: window.panel_height
        radius: ThemePalette.radius_large
        color: ThemePalette.shadow
    }

    Rectangle {
        id: panel
        objectName: "SettingsPanel"
        x: window.panel_x
        y: window.panel_y
        width: window.panel_width
        height: window.panel_height
        radius: 16
        color: ThemePalette.surface

        Item {
            objectName: "SettingsPanelClip"
            anchors.fill: parent
            clip: MainWindow.startup_done

            MouseArea {
                objectName: "SettingsPanelArea"
                anchors.fill: parent
            }

            Row {
                x: 1
                y: 1
                width: panel.width - 2
                height: panel.height - 2

                Rectangle {
                    id: sidebar
                    objectName: "SettingsSidebar"
                    width: 200
                    height: parent.height
                    radius: 16
                    color: ThemePalette.surface_sunken

                    // Squares off its rounded corners where the column meets it, beneath the tabs
                    // (over them it would hide their right edge, the focus outline's too).
                    Rectangle {
                        x: parent.width - 16
                        width: 16
                        height: parent.height
                        color: ThemePalette.surface_sunken
                    }

                    Item {
                        objectName: "SettingsSidebarHeader"
                        x: 8
                        y: 16
                        width: 184
                        height: 48

                        AppButton {
                            id: close_button
                            objectName: "SettingsCloseButton"
                            x: 4
                            width: 36
                            height: 36
                            variant: "ghost"
                            icon: "close"
                            accessible_label: window.close_label
                            onClicked: window.close()
                        }
                    }

                    // The five tabs, a tab bar to assistive technology.
                    Item {
                        objectName: "SettingsTabBar"
                        anchors.fill: parent
                        Accessible.role: Accessible.PageTabList
                        Accessible.name: Tr.pick("设置", "Settings")

                        Repeater {
                            id: tab_repeater
                            model: 5
                            delegate: Component {
                                NavIcon {
                                    required property int index
                                    objectName: "SettingsTab" + index
                                    page_tab: true
                                    x: 8
                                    y: [66, 104, 142, 194, 232][index]
                                    width: 184
                                    height: 36
                                    name: ["globe", "headphones", "monitor", "user", "receipt"][index]
                                    text: window.tab_labels[index]
                                    active: window.tab === index
                                    // Said selected by activate_tab, not again as it shows so.
                                    told_by: "settings_tab"
                                    onClicked: window.activate_tab(index)
                                }
                            }
                        }
                    }
                }

                Rectangle {
                    id: content_column
                    objectName: "SettingsContentColumn"
                    width: Math.max(parent.width - 200, 0)
                    height: parent.height
                    radius: 16
                    color: ThemePalette.surface

                    // Squares off its rounded corners where the side bar meets it, beneath the page.
                    Rectangle {
                        width: 16
                        height: parent.height
                        color: ThemePalette.surface
                    }

                    Item {
                        id: header_block
                        objectName: "SettingsHeaderBlock"
                        width: parent.width
                        height: window.tab === 1 ? 62 : 56

                        Row {
                            id: header_row
                            objectName: "SettingsHeaderRow"
                            x: 28
                            y: 20
                            width: Math.max(header_block.width - 56, 0)
                            height: window.tab === 1 ? 30 : 24
                            spacing: 12

                            AppText {
                                objectName: "SettingsHeading"
                                accessible_role: Accessible.Heading
                                width: Math.max(header_row.width - (refresh_slot.item ? refresh_slot.width + 12 : 0)
                                                - (devices_slot.item ? devices_slot.width + 12 : 0), 0)
                                height: header_row.height
                                text: window.heading
                                font_size: 20
                                font_weight: 600
                                line_height: 24
                                color: ThemePalette.text
                                vertical_alignment: Text.AlignVCenter
                                overflow: Text.ElideRight
                            }
                            Loader {
                                id: refresh_slot
                                active: window.tab > 2
                                visible: active
                                sourceComponent: Component { SettingsRefreshButton {} }
                            }
                            Loader {
                                id: devices_slot
                                active: window.tab === 1
                                visible: active
                                height: header_row.height
                                sourceComponent: Component { RefreshDevicesButton {} }
                            }
                        }
                    }

                    Item {
                        id: page_slot
                        objectName: "SettingsPageSlot"
                        y: header_block.height
                        width: Math.max(content_column.width, 50)
                        height: Math.max(content_column.height - header_block.height, 50)

                        Loader {
                            objectName: "TranslationServicePageSlot"
                            anchors.fill: parent
                            active: window.tab === 0
                            sourceComponent: Component { TranslationServicePage {} }
                        }
                        Loader {
                            objectName: "AudioDevicesPageSlot"
                            anchors.fill: parent
                            active: window.tab === 1
                            sourceComponent: Component { AudioDevicesPage {} }
                        }
                        Loader {
                            objectName: "GeneralSettingsPageSlot"
                            anchors.fill: parent
                            active: window.tab === 2
                            sourceComponent: Component { GeneralSettingsPage {} }
                        }
                        // One account page serves both account tabs: switching between them keeps it.
                        Loader {
                            objectName: "AccountPageSlot"
                            anchors.fill: parent
                            active: window.tab === 3 || window.tab === 4
                            sourceComponent: Component { AccountPage {} }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "SettingsPanelBorder"
                anchors.fill: parent
                radius: 16
                color: "transparent"
                border.width: 1
                border.color: ThemePalette.border
            }
        }
    }
}
