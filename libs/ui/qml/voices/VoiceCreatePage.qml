import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The voice creation page, the card of the voice creation window: the display name, the voice
// ID (Qwen name prefix, Doubao slot ID or post-paid name), the reference language and
// transcript and, for Doubao, the preview text, the slot kind and the retraining consent; then
// the busy row, the training status and the result of the last attempt, and the footer with
// "上传并创建音色", "查询训练状态" (Doubao) and "查看音色库".
//
// The edited values live in the main window: the page shows the bound values and reports every
// edit with `edited(name, value)`, naming the main-window property. Tab and Shift+Tab go round
// the page's controls in their order on it (close, display name, voice ID, language, reference
// text, for Doubao the preview text, slot kind and retraining consent, then create, query and
// library), passing over those that cannot act; the form scrolls to show the focused control.
FocusScope {
    id: page
    objectName: "VoiceCreatePage"

    // A dialog to assistive technology, named by its title (button_accessibility.hpp).
    AccessibleTraits.kind: AccessibleTraits.Dialog
    Accessible.role: Accessible.Dialog
    Accessible.name: title.text

    // ---- Inputs (bound by the window) --------------------------------------------------
    property bool provider_doubao: false
    property bool has_reference_file: false
    property bool creation_busy: false
    property bool translating: false
    property int result_code: 0
    property int training_status: 0
    property string status_text: ""
    property string display_name: ""
    property string voice_id: ""
    property string reference_text: ""
    property bool reference_english: false
    property string preview_text: ""
    // The Doubao slot kind: true = a post-paid custom name, false = an existing prepaid slot.
    property bool doubao_postpaid_name: true
    property bool retrain_confirmed: false
    property real page_width: 680
    property real page_height: 580

    readonly property real content_width: page_width - 48
    readonly property real form_width: body.width - 16
    readonly property real field_width: Math.max(form_width, 160)
    readonly property bool form_locked: creation_busy || translating
    readonly property bool create_enabled: (has_reference_file || result_code === 4) && !creation_busy && !translating
                                           && training_status !== 3 && result_code !== 9
    readonly property bool library_enabled: !creation_busy
    readonly property string create_label: result_code === 4 ? Tr.pick("重试保存", "Retry saving")
                                                             : Tr.pick("上传并创建音色", "Upload and create voice")
    // What the voice ID field holds, by service and slot kind.
    readonly property string voice_id_name: !provider_doubao ? Tr.pick("千问名称前缀", "Qwen name prefix")
        : doubao_postpaid_name ? Tr.pick("豆包自定义名称", "Doubao custom name") : Tr.pick("豆包槽位 ID", "Doubao slot ID")
    readonly property string voice_create_error_text: VoiceTexts.create_error(result_code)
    readonly property string error_notice_text: voice_create_error_text
        + (status_text.length > 0 ? " · " + UiTranslator.tr(status_text) : "")
    readonly property bool content_overflows: body.contentHeight > body.height

    readonly property alias close_button: close_button
    readonly property alias display_name_field: display_name_field
    readonly property alias voice_id_field: voice_id_field
    readonly property alias language_frame: language_frame
    readonly property alias reference_text_field: reference_text_field
    readonly property alias create_button: create_button
    readonly property alias library_button: library_button
    readonly property alias body: body
    readonly property var doubao_rows: doubao_slot.item
    readonly property var query_button: query_slot.item

    // ---- Requests (handled by the window) ----------------------------------------------
    signal edited(string name, var value)
    signal close_requested()
    signal language_changed()
    signal create_requested()
    signal library_requested()
    signal query_requested()

    width: page_width
    height: page_height

    function focus_element() {
        close_button.forceActiveFocus(Qt.TabFocusReason)
    }

    // Where the focus goes once a creation started from the create button ends, while the
    // button still holds it: to the voice library when it went through (the result sends the
    // user there), back to the create button where it failed and can be tried again, else on to
    // the next control that can act. Decided after the application has written the whole result.
    property bool creation_from_button: false
    onCreation_busyChanged: {
        if (creation_busy) {
            creation_from_button = create_button.focused
        } else if (creation_from_button) {
            creation_from_button = false
            Qt.callLater(page.focus_after_creation)
        }
    }
    Connections {
        target: create_button
        // The user took the focus elsewhere meanwhile: it stays where they put it.
        function onFocusedChanged() {
            if (!create_button.focused && page.creation_busy)
                page.creation_from_button = false
        }
    }
    function focus_after_creation() {
        if (creation_busy)
            return
        if (result_code === 0 && library_button.enabled)
            library_button.forceActiveFocus(Qt.OtherFocusReason)
        else if (create_button.available)
            create_button.forceActiveFocus(Qt.OtherFocusReason)
    }

    onProvider_doubaoChanged: {
        body.contentY = 0
        focus_element()
    }

    component PageButton: AppButton {
        height: 36
    }
    component Caption: Text {
        width: page.form_width
        color: ThemePalette.text
        font.pixelSize: 14
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component Note: AppText {
        width: page.form_width
        height: implicitHeight
        font_size: 12
        color: ThemePalette.text_muted
        wrap: Text.WordWrap
    }
    // A 36-px row holding a centred two-option switch, one Tab stop: pointer choices and Left,
    // Right and Space report the chosen value, unless `frozen`.
    component ChoiceRow: Item {
        id: choice_row
        property alias first_label: row_choice.first_label
        property alias second_label: row_choice.second_label
        property alias second_selected: row_choice.second_selected
        property bool frozen: false
        readonly property alias choice: row_choice
        signal chosen(bool second)

        width: page.form_width
        height: 36
        activeFocusOnTab: true

        Keys.onPressed: event => {
            if (choice_row.frozen || (event.key !== Qt.Key_Left && event.key !== Qt.Key_Right && event.key !== Qt.Key_Space)) {
                event.accepted = false
                return
            }
            event.accepted = true
            if (event.key === Qt.Key_Left)
                choice_row.chosen(false)
            else if (event.key === Qt.Key_Right)
                choice_row.chosen(true)
            else
                choice_row.chosen(!row_choice.second_selected)
        }

        Rectangle {
            objectName: "ChoiceRowFocusOutline"
            x: row_choice.x - 3
            y: -3
            width: row_choice.width + 6
            height: 42
            radius: 12
            color: "transparent"
            border.width: choice_row.activeFocus && FocusCues.keyboard ? 3 : 0
            border.color: ThemePalette.accent_tint_30
        }
        SegmentedChoice {
            id: row_choice
            x: (choice_row.width - width) / 2
            keyboard_current: choice_row.activeFocus
            tab_stops: false
            onOption_chosen: second => {
                if (!choice_row.frozen)
                    choice_row.chosen(second)
            }
        }
    }

    Item {
        id: header
        x: 24
        y: 24
        width: page.content_width
        height: Math.max(title.implicitHeight, 36)

        Text {
            id: title
            objectName: "VoiceCreateTitle"
            width: Math.max(0, header.width - 36)
            height: header.height
            text: page.provider_doubao ? Tr.pick("豆包 · 创建音色", "Doubao · Create voice") : Tr.pick("千问 · 创建音色", "Qwen · Create voice")
            color: ThemePalette.text
            font.pixelSize: 20
            font.weight: 600
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        PageButton {
            id: close_button
            objectName: "VoiceCreateCloseButton"
            x: header.width - 36
            width: 36
            variant: "ghost"
            icon: "close"
            accessible_label: Tr.pick("返回参考音频", "Return to reference audio")
            onClicked: page.close_requested()
        }
    }

    Item {
        id: body_area
        objectName: "VoiceCreateBody"
        x: 24
        y: header.y + header.height + 12
        width: Math.max(page.content_width, 50)
        height: Math.max(50, footer.y - 12 - notices.height - (notices.height > 0 ? 12 : 0) - y)

        Flickable {
            id: body
            objectName: "VoiceCreateScroll"
            width: body_area.width
            height: body_area.height
            clip: true
            contentWidth: width
            contentHeight: Math.max(height, form.height)
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick
            Controls.ScrollBar.vertical: scroll_host.toolkit_bar

            Column {
                id: form
                objectName: "VoiceCreateForm"
                width: page.form_width
                spacing: 8

                Note {
                    objectName: "VoiceCreateUploadNote"
                    text: page.provider_doubao
                          ? Tr.pick("参考音频将上传到豆包。预付费需已有槽位；后付费名称独立创建。训练和试听可能计费，首次正式使用后音色固定。",
                                    "Reference audio will be uploaded to Doubao. Prepaid requires an existing slot; postpaid uses a separate custom name. Training and previews may incur charges. The voice is fixed after first formal use.")
                          : Tr.pick("参考音频将上传到当前千问地域和业务空间，绑定实时翻译模型。创建服务可能计费；不会自动切换当前音色。",
                                    "Reference audio will be uploaded to your Qwen region and workspace, bound to the live translation model. Creation may incur charges. Your selected voice will not change automatically.")
                }
                Caption {
                    text: Tr.pick("显示名称（必填）", "Display name (required)")
                }
                InputField {
                    id: display_name_field
                    objectName: "VoiceCreateDisplayNameField"
                    width: page.field_width
                    height: implicitHeight
                    text: page.display_name
                    placeholder: Tr.pick("我的声音", "My voice")
                    accessible_label: Tr.pick("显示名称", "Display name")
                    read_only: page.form_locked
                    error_text: page.result_code === 13 ? page.voice_create_error_text : ""
                    onEdited: text => page.edited("create_display_name", text)
                }
                Caption {
                    objectName: "VoiceCreateVoiceIdCaption"
                    text: !page.provider_doubao
                          ? Tr.pick("千问名称前缀（1–16 位英文字母、数字或下划线）", "Qwen name prefix (1–16 ASCII letters, digits or underscores)")
                          : page.voice_id_name
                }
                InputField {
                    id: voice_id_field
                    objectName: "VoiceCreateVoiceIdField"
                    width: page.field_width
                    height: implicitHeight
                    text: page.voice_id
                    placeholder: page.provider_doubao && !page.doubao_postpaid_name ? "S_…" : "ZorvelVoice01"
                    // Named as its caption calls it (the caption's rule in brackets aside).
                    accessible_label: page.voice_id_name
                    read_only: page.form_locked
                    error_text: page.result_code === 14 || page.result_code === 15 ? page.voice_create_error_text : ""
                    onEdited: text => {
                        page.edited("create_voice_id", text)
                        page.language_changed()
                    }
                }
                ChoiceRow {
                    id: language_frame
                    objectName: "VoiceCreateLanguage"
                    first_label: Tr.pick("参考音频：中文", "Audio: Chinese")
                    second_label: Tr.pick("参考音频：英文", "Audio: English")
                    second_selected: page.reference_english
                    frozen: page.creation_busy
                    onChosen: second => {
                        page.edited("create_reference_english", second)
                        page.language_changed()
                    }
                }
                Caption {
                    text: Tr.pick("参考文本（可选，必须与录音一致，最多 2000 字符）", "Reference text (optional, matches the recording, up to 2000 characters)")
                }
                InputField {
                    id: reference_text_field
                    objectName: "VoiceCreateReferenceTextField"
                    width: page.field_width
                    height: implicitHeight
                    multiline: true
                    text: page.reference_text
                    accessible_label: Tr.pick("参考文本", "Reference text")
                    read_only: page.form_locked
                    error_text: page.result_code === 16 ? page.voice_create_error_text : ""
                    onEdited: text => page.edited("create_reference_text", text)
                }
                Note {
                    text: Tr.pick("这是录音内容的逐字稿，可修改或清空；留空不会阻止提交。填写时须与音频一致。",
                                  "This is the recording transcript. You can edit or clear it; empty text does not block submission. Provided text must match the audio.")
                }
                Loader {
                    id: doubao_slot
                    objectName: "VoiceCreateDoubaoRows"
                    active: page.provider_doubao
                    visible: active
                    sourceComponent: Component {
                        Column {
                            id: doubao
                            readonly property alias preview_field: preview_field
                            readonly property alias slot_choice: slot_choice
                            readonly property alias retrain_button: retrain_button
                            width: page.form_width
                            spacing: 8

                            Caption {
                                objectName: "DoubaoPreviewTextLabel"
                                text: Tr.pick("豆包试听文本（可选，4–300 字符）", "Doubao preview text (optional, 4–300 characters)")
                            }
                            InputField {
                                id: preview_field
                                objectName: "DoubaoPreviewTextInput"
                                width: page.field_width
                                height: implicitHeight
                                text: page.preview_text
                                placeholder: Tr.pick("豆包试听文本", "Doubao preview text")
                                accessible_label: Tr.pick("豆包试听文本", "Doubao preview text")
                                read_only: page.form_locked
                                error_text: page.result_code === 17 ? page.voice_create_error_text : ""
                                onEdited: text => page.edited("create_preview_text", text)
                            }
                            Note {
                                objectName: "DoubaoPreviewTextHint"
                                text: Tr.pick("试听文本用于生成效果示例，需与所选语言一致；它不是录音逐字稿，也可以留空。",
                                              "Preview text generates a sample and must use the selected language. It is separate from the recording transcript and can be empty.")
                            }
                            ChoiceRow {
                                id: slot_choice
                                objectName: "DoubaoSlotChoice"
                                first_label: Tr.pick("已有预付费槽位", "Existing prepaid slot")
                                second_label: Tr.pick("后付费自定义名称", "Postpaid custom name")
                                second_selected: page.doubao_postpaid_name
                                frozen: page.creation_busy
                                onChosen: second => page.edited("create_doubao_prepaid_slot", second)
                            }
                            AppButton {
                                id: retrain_button
                                objectName: "VoiceCreateActionButton"
                                width: Math.max(page.form_width, 80)
                                height: 36
                                variant: "secondary"
                                enabled: !page.creation_busy && !page.translating
                                text: page.retrain_confirmed ? Tr.pick("已确认消耗训练次数", "Training attempt confirmed")
                                                             : Tr.pick("允许重新训练未启用音色", "Allow retraining an unused voice")
                                onClicked: page.edited("create_flag_c", !page.retrain_confirmed)
                            }
                        }
                    }
                }
            }
        }
        PageScrollHost {
            id: scroll_host
            objectName: "VoiceCreateScrollHost"
            flickable: body
            x: body_area.width - 15
            height: body_area.height
        }
    }

    Column {
        id: notices
        x: 24
        y: footer.y - 12 - height
        width: page.content_width
        spacing: 12

        Loader {
            objectName: "VoiceCreateBusyIndicator"
            active: page.creation_busy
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
                        height: parent.height
                        text: Tr.pick("正在请求服务，请稍候…", "Contacting the service…")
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
            objectName: "VoiceCreateStatusNotice"
            active: page.training_status >= 1 && !page.creation_busy
            visible: active
            sourceComponent: Component {
                AppText {
                    id: status_notice
                    width: page.content_width
                    height: implicitHeight
                    font_size: 12
                    color: ThemePalette.text_muted
                    wrap: Text.WordWrap
                    text: VoiceTexts.training_status(page.training_status)
                    Announced { text: status_notice.text }
                }
            }
        }
        Loader {
            objectName: "VoiceCreateErrorNotice"
            active: page.result_code > 0
            visible: active
            sourceComponent: Component {
                AppText {
                    id: error_notice
                    width: page.content_width
                    height: implicitHeight
                    font_size: 12
                    color: ThemePalette.danger
                    wrap: Text.WordWrap
                    text: page.error_notice_text
                    Announced { text: error_notice.text }
                }
            }
        }
    }

    Item {
        id: footer
        objectName: "VoiceCreateFooter"
        readonly property int count: page.provider_doubao ? 3 : 2
        readonly property real cell: Math.max(80, (width - 8 * (count - 1)) / count)
        x: 24
        y: page.page_height - 24 - 36
        width: page.content_width
        height: 36

        PageButton {
            id: create_button
            objectName: "VoiceCreateSubmitButton"
            width: footer.cell
            variant: "primary"
            // While the creation it started runs, the button reads busy and keeps the focus, so
            // a second Return acts on nothing else (the window's close).
            enabled: page.create_enabled || page.creation_busy
            busy: page.creation_busy
            text: page.create_label
            onClicked: page.create_requested()
        }
        Loader {
            id: query_slot
            objectName: "QueryTrainingStatusSlot"
            active: page.provider_doubao
            x: footer.cell + 8
            sourceComponent: Component {
                PageButton {
                    id: query_button
                    objectName: "QueryTrainingStatusButton"
                    width: footer.cell
                    variant: "secondary"
                    enabled: !page.creation_busy && !page.translating
                    text: Tr.pick("查询训练状态", "Query training status")
                    onClicked: page.query_requested()
                }
            }
        }
        PageButton {
            id: library_button
            objectName: "VoiceCreateLibraryButton"
            x: (footer.cell + 8) * (footer.count - 1)
            width: footer.cell
            variant: "secondary"
            enabled: page.library_enabled
            text: Tr.pick("查看音色库", "View voice library")
            onClicked: page.library_requested()
        }
    }
}
