import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The panel that a DropdownSettingRow opens under its box: the two fixed choices while the row
// has no options, else a scrolling list of 40-px option rows (48 to 320 px high; a page scroll
// bar over the rows' right edge from the eighth option on). A choice only reports
// `host.choose(index)`; the page closes the panel and applies it. The fixed choices stay
// clickable while the row is not interactive; the option rows do not. The row's highlighted
// entry (`host.highlight`, moved by the row's keys) is outlined, the current one to a screen
// reader, and scrolled into view. The panel, once built, stays while the row lives (hidden while
// closed); each opening shows the list from the top, as a new one would.
Rectangle {
    id: picker
    objectName: "ServicePagePicker"

    property Item host: null
    readonly property int count: host ? host.option_count : 0

    width: 260
    height: count === 0 ? 82 : Math.min(40 * count + 8, 320)
    radius: 8
    color: ThemePalette.surface
    border.width: 1
    border.color: ThemePalette.border

    Loader {
        objectName: "ServicePagePickerFixedChoicesSlot"
        active: picker.count === 0
        anchors.fill: parent
        sourceComponent: Component {
            Item {
                objectName: "ServicePagePickerFixedChoices"
                NavIcon {
                    objectName: "ServicePagePickerFirstChoice"
                    x: 4
                    y: 4
                    width: 252
                    height: 34
                    text: picker.host.first_choice_label
                    active: picker.host.selected_index === 0
                    highlighted: picker.host.highlight === 0
                    onClicked: picker.host.choose(0)
                }
                NavIcon {
                    objectName: "ServicePagePickerSecondChoice"
                    x: 4
                    y: 40
                    width: 252
                    height: 34
                    text: picker.host.second_choice_label
                    active: picker.host.selected_index === 1
                    highlighted: picker.host.highlight === 1
                    onClicked: picker.host.choose(1)
                }
            }
        }
    }

    Loader {
        objectName: "ServicePagePickerListSlot"
        active: picker.count > 0
        anchors.fill: parent
        sourceComponent: Component {
            Item {
                id: list
                objectName: "ServicePagePickerList"
                Accessible.role: Accessible.List
                Accessible.name: picker.host ? picker.host.caption : ""

                readonly property real widest: {
                    let widest = 0
                    for (let i = 0; i < rows.count; ++i) {
                        const item = rows.itemAt(i)
                        if (item)
                            widest = Math.max(widest, item.minimum_width)
                    }
                    return widest
                }
                readonly property real viewport_width: Math.max(260, widest + 8)

                Flickable {
                    id: view
                    objectName: "ServicePagePickerView"
                    width: 260
                    height: list.height
                    contentWidth: 260
                    contentHeight: Math.max(height, 8 + 40 * picker.count)
                    boundsBehavior: Flickable.StopAtBounds
                    flickableDirection: Flickable.VerticalFlick
                    clip: true
                    Controls.ScrollBar.vertical: scroll_host.toolkit_bar

                    // The highlighted row in view (rows are 40 px from y 4).
                    function show_highlight() {
                        const top = 4 + 40 * picker.host.highlight
                        if (picker.host.highlight < 0)
                            return
                        if (top < contentY)
                            contentY = Math.max(0, top - 4)
                        else if (top + 40 > contentY + height)
                            contentY = Math.min(contentHeight - height, top + 40 + 4 - height)
                    }
                    // Each opening starts as a fresh list, whatever was scrolled before it was
                    // closed: from the top, with the highlighted entry (the one in force) in view.
                    function show_fresh() {
                        contentY = 0
                        show_highlight()
                    }
                    Connections {
                        target: picker.host
                        function onHighlightChanged() { view.show_highlight() }
                        function onPicker_openChanged() {
                            if (picker.host.picker_open)
                                view.show_fresh()
                        }
                    }
                    Component.onCompleted: show_fresh()

                    Repeater {
                        id: rows
                        model: picker.host.options
                        delegate: Component {
                            OptionRowBody {
                                objectName: "ServicePagePickerOption" + index
                                x: 4
                                y: 4 + 40 * index
                                width: Math.max(list.viewport_width - 8, minimum_width)
                                // A list model's one role, or an array's entry.
                                title: model.display !== undefined ? String(model.display) : String(modelData)
                                selected: picker.host.selected_index === index
                                highlighted: picker.host.highlight === index
                                // The row's keys walk the entries: no entry is a Tab stop.
                                tab_stop: false
                                enabled: picker.host.interactive && Root.rows.row_at(picker.host.option_enabled, index) === true
                                onClicked: picker.host.choose(index)
                            }
                        }
                    }
                }
                PageScrollHost {
                    id: scroll_host
                    objectName: "ServicePagePickerScrollHost"
                    x: 245
                    height: list.height
                    flickable: view
                }
            }
        }
    }
}
