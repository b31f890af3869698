import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The voice library page, the card of the voice manager: the title of the shown voice set with
// "准备参考音频" and the close button, an explanation, the notices and (for Doubao) the lookup
// form, the list of saved voices and, while a post-paid voice waits for confirmation, the
// confirm-and-use sheet. The window binds the inputs and handles the requests.
//
// Tab and Shift+Tab go round the page's controls in their order on it ("准备参考音频", the close
// button, for Doubao the lookup form, then the rows of the list, one stop each), passing over
// those that cannot act; the list scrolls to show the focused row. While the sheet is open they
// stay on its two buttons, and answering it gives the focus back to the row that asked.
FocusScope {
    id: page
    objectName: "VoiceLibraryPage"

    // A dialog to assistive technology, named by its title (button_accessibility.hpp).
    AccessibleTraits.kind: AccessibleTraits.Dialog
    Accessible.role: Accessible.Dialog
    Accessible.name: title.text

    // ---- Inputs (bound by the window) --------------------------------------------------
    property bool show_voice_lookup: false
    property var voice_rows: null
    property bool voice_query_running: false
    property bool voice_service_ready: false
    property bool voice_change_locked: false
    property string voice_library_message: ""
    property int voice_library_state: 0
    property bool reference_audio_open: false
    property string voice_lookup_id: ""
    property bool voice_lookup_postpaid: true
    property real page_width: 680
    property real page_height: 580

    // ---- Own state ---------------------------------------------------------------------
    // The row whose use opened the sheet.
    property int asking_row: -1
    property string pending_voice_id: ""
    property string pending_voice_name: ""
    property bool reference_audio_visited: false
    // The keyboard focus has come into the page since it opened: what it says by itself is said
    // from then on, after the screen reader has read the dialog and the control the focus took.
    property bool focus_entered: false
    onActiveFocusChanged: if (activeFocus) focus_entered = true

    readonly property int row_count: voice_rows ? voice_rows.count : 0
    readonly property real content_width: page_width - 48
    readonly property real list_width: Math.max(page_width - 48, 50)
    readonly property bool voice_lookup_allowed: voice_service_ready && !voice_query_running && voice_lookup_id.length > 0
    readonly property bool reference_button_enabled: !voice_query_running && !voice_change_locked
    readonly property bool returned_from_reference: reference_audio_visited && !reference_audio_open
    readonly property real list_visible_height: list_view.height
    readonly property real list_viewport_y: -list_view.contentY
    readonly property bool list_overflows: list_view.contentHeight > list_view.height

    readonly property alias close_button: close_button
    readonly property alias reference_button: reference_button
    readonly property alias list_view: list_view
    readonly property var query_form: form_slot.item
    readonly property var confirm_sheet: sheet_slot.item

    // ---- Requests (handled by the window) ----------------------------------------------
    signal close_requested()
    signal reference_audio_requested()
    signal use_voice(string voice_id, bool confirmed)
    signal voice_lookup_requested()
    signal lookup_postpaid_edited(bool postpaid)
    signal lookup_id_edited(string text)

    x: 0
    y: 0
    width: page_width
    height: page_height

    function set_lookup_postpaid(postpaid) {
        page.lookup_postpaid_edited(postpaid)
    }
    function set_lookup_id(text) {
        page.lookup_id_edited(text)
    }

    function focus_close_button() {
        close_button.forceActiveFocus(Qt.TabFocusReason)
    }
    function focus_reference_button() {
        reference_button.forceActiveFocus(Qt.TabFocusReason)
    }
    // The row item at `index` (null past the end).
    function row_at(index) {
        return row_repeater.itemAt(index)
    }
    // Focus on row `index`; the list scrolls it into view.
    function focus_row(index) {
        const row = row_repeater.itemAt(index)
        if (row)
            row.take_focus()
    }

    // A row asks to be used: nothing while a query or a session runs or for a voice that does
    // not fit or is in use; a voice that needs the fee confirmation opens the sheet.
    function row_use_requested(index, entry_id, name, usable, in_use, needs_confirmation) {
        if (page.voice_query_running || page.voice_change_locked || !usable || in_use)
            return
        if (needs_confirmation) {
            page.asking_row = index
            page.pending_voice_name = name
            page.pending_voice_id = entry_id
            return
        }
        page.use_voice(entry_id, false)
    }
    // The sheet was answered: it goes, and the row that asked has the focus again.
    function close_sheet() {
        page.pending_voice_id = ""
        if (page.asking_row >= 0 && page.asking_row < page.row_count)
            page.focus_row(page.asking_row)
        page.asking_row = -1
    }

    onReference_audio_openChanged: if (reference_audio_open) reference_audio_visited = true
    onReturned_from_referenceChanged: if (returned_from_reference && reference_button_enabled) focus_reference_button()

    Column {
        id: column
        x: 24
        y: 24
        width: page.content_width
        spacing: 12

        Item {
            id: header
            objectName: "VoiceLibraryHeader"
            width: page.content_width
            height: Math.max(title.implicitHeight, 36)

            Text {
                id: title
                objectName: "VoiceLibraryTitle"
                width: Math.max(0, header.width - 226)
                height: header.height
                text: page.show_voice_lookup ? Tr.pick("豆包 · 我的音色", "Doubao · My voices") : Tr.pick("千问 · 我的音色", "Qwen · My voices")
                color: ThemePalette.text
                font.pixelSize: 20
                font.weight: 600
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AppButton {
                id: reference_button
                objectName: "VoiceLibraryReferenceButton"
                x: header.width - 226
                width: 190
                height: 36
                variant: "secondary"
                enabled: page.reference_button_enabled
                text: Tr.pick("准备参考音频", "Prepare reference audio")
                onClicked: page.reference_audio_requested()
            }
            AppButton {
                id: close_button
                objectName: "VoiceLibraryCloseButton"
                x: header.width - 36
                width: 36
                height: 36
                variant: "ghost"
                icon: "close"
                accessible_label: Tr.pick("关闭音色管理", "Close voice manager")
                onClicked: page.close_requested()
            }
        }

        AppText {
            objectName: "VoiceLibraryExplanation"
            width: page.content_width
            height: implicitHeight
            text: Tr.pick("这里只管理本机保存的音色，不同步业务空间。创建成功后，音色也会出现在翻译音色下拉框中。",
                          "Manage voices saved on this computer. Newly created voices also appear in the translation voice menu.")
            font_size: 12
            color: ThemePalette.text_muted
            wrap: Text.WordWrap
        }

        Loader {
            objectName: "LocalVoicesOnlyNotice"
            active: !page.voice_service_ready
            visible: active
            sourceComponent: Component {
                AppText {
                    width: page.content_width
                    height: implicitHeight
                    text: Tr.pick("当前仅显示本机音色；使用服务时请在翻译设置中配置 API key。",
                                  "Only locally saved voices are shown. Configure the service API key before using translation.")
                    color: ThemePalette.warning_deep
                    wrap: Text.WordWrap
                }
            }
        }
        Loader {
            id: form_slot
            objectName: "VoiceQueryFormSlot"
            active: page.show_voice_lookup
            visible: active
            sourceComponent: Component {
                VoiceQueryForm {
                    objectName: "VoiceQueryForm"
                    library: page
                    width: page.content_width
                    height: implicitHeight
                }
            }
        }
        Loader {
            objectName: "VoiceQueryBusyIndicator"
            active: page.voice_query_running
            visible: active
            sourceComponent: Component {
                Item {
                    width: page.content_width
                    implicitHeight: Math.max(12, busy_label.implicitHeight)
                    height: implicitHeight
                    BusyIndicator {
                        compact: true
                        y: (parent.height - height) / 2
                        color: ThemePalette.text_muted
                    }
                    Text {
                        id: busy_label
                        x: 20
                        width: Math.max(0, parent.width - 20)
                        text: Tr.pick("正在查询音色…", "Querying voices…")
                        color: ThemePalette.text_muted
                        font.pixelSize: 14
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Announced { text: busy_label.text }
                }
            }
        }
        Loader {
            objectName: "VoiceLibraryErrorNotice"
            active: page.voice_library_message.length > 0
            visible: active
            sourceComponent: Component {
                AppText {
                    id: library_error
                    width: page.content_width
                    height: implicitHeight
                    text: UiTranslator.tr(page.voice_library_message)
                    font_size: 12
                    color: ThemePalette.danger
                    wrap: Text.WordWrap
                    Announced { text: library_error.text; about: "voice library" }
                }
            }
        }
        Loader {
            objectName: "VoiceLibraryStatusNotice"
            active: page.voice_library_state > 0
            visible: active
            sourceComponent: Component {
                AppText {
                    id: library_status
                    width: page.content_width
                    height: implicitHeight
                    text: VoiceTexts.library_status(page.voice_library_state)
                    font_size: 12
                    color: ThemePalette.text_muted
                    wrap: Text.WordWrap
                    Announced { text: library_status.text; about: "voice library" }
                }
            }
        }
        Loader {
            objectName: "VoiceChangeLockedNotice"
            active: page.voice_change_locked
            visible: active
            sourceComponent: Component {
                AppText {
                    width: page.content_width
                    height: implicitHeight
                    text: Tr.pick("翻译中不能更改音色，请先停止翻译", "Stop translation before changing voices")
                    font_size: 12
                    color: ThemePalette.text_muted
                    wrap: Text.WordWrap
                }
            }
        }
        Loader {
            objectName: "VoiceLibraryEmptyState"
            active: page.row_count === 0
            visible: active
            sourceComponent: Component {
                Item {
                    width: page.content_width
                    implicitHeight: 60
                    height: 60
                    Text {
                        id: empty_text
                        objectName: "VoiceLibraryEmptyText"
                        anchors.fill: parent
                        text: Tr.pick("还没有可用的克隆音色", "No cloned voices available yet")
                        color: ThemePalette.text_muted
                        font.pixelSize: 14
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        // The list's state, not a text of the dialog to read with it: a screen
                        // reader reads the dialog's texts only where they have several words
                        // (not a Chinese sentence), so the state is said as it shows instead.
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: text
                    }
                    Announced { text: empty_text.text; shown: page.focus_entered }
                }
            }
        }

        Item {
            id: list_area
            objectName: "VoiceLibraryList"
            width: page.list_width
            height: Math.max(50, page.page_height - 24 - y - 24 - (sheet_slot.active ? sheet_slot.height + 12 : 0))
            Accessible.role: Accessible.List
            Accessible.name: Tr.pick("已保存的音色", "Saved voices")

            // Every row exists, in the order of the list, so that Tab and Shift+Tab go from row to
            // row (a list view would make only the rows in view, in the order they came into it).
            Flickable {
                id: list_view
                objectName: "VoiceLibraryListView"
                width: list_area.width - (scroll_host.page_bar_shown ? 15 : 0)
                height: list_area.height
                clip: true
                contentWidth: width
                contentHeight: rows_column.height
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick
                Controls.ScrollBar.vertical: scroll_host.toolkit_bar

                Column {
                    id: rows_column
                    width: list_view.width

                    Repeater {
                        id: row_repeater
                        model: page.voice_rows
                        delegate: VoiceLibraryRow {
                            id: row
                            objectName: "VoiceLibraryRow"
                            row_width: page.list_width
                            actions_allowed: !page.voice_query_running && !page.voice_change_locked
                            onUse_requested: page.row_use_requested(row.index, row.entry_id, row.name, row.usable,
                                                                    row.in_use, row.needs_fee_confirmation)
                        }
                    }
                }
            }
            PageScrollHost {
                id: scroll_host
                objectName: "VoiceLibraryScrollHost"
                flickable: list_view
                x: list_area.width - 15
                height: list_area.height
                // A focused row shows whole, flush with the list's edge.
                scrolling.focus_margin: 0
            }
        }

        Loader {
            id: sheet_slot
            objectName: "VoiceUseConfirmSheetSlot"
            active: page.pending_voice_id.length > 0
            visible: active
            sourceComponent: Component {
                VoiceUseConfirmSheet {
                    objectName: "VoiceUseConfirmSheet"
                    library: page
                    width: page.content_width
                    height: implicitHeight
                }
            }
        }
    }
}
