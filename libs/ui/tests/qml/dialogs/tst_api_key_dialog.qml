import QtQuick
import QtTest
import Zorvel.Ui

// The API-key dialog over the real main window: the Save check with the application's
// callbacks, the keyboard order, closing, and that a typed key goes nowhere but to
// save_provider_key.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: main_window
        Main {}
    }

    TestCase {
        name: "ApiKeyDialog"
        when: windowShown

        property var window: null

        function init() {
            Harness.reset()
            Harness.clear_messages()
            window = createTemporaryObject(main_window, root, { width: 1180, height: 780 })
            window.show()
            window.requestActivate()
            tryVerify(() => window.active && window.activeFocusItem !== null, 5000, "the window takes the keyboard")
            MainWindow.signed_in = true
        }

        function item(name) {
            return findChild(window.contentItem, name)
        }

        function open(provider, workspace) {
            MainWindow.provider_index = provider
            MainWindow.workspace_id = workspace || ""
            Root.api_key_dialog.open_setup_prompt()
            verify(item("ApiKeyDialog") !== null, "the dialog exists")
            tryVerify(() => item("ApiKeyField").has_focus, 5000, "the key field has the focus")
        }

        // A paste into a field, as the user's edit.
        function paste(field_name, text) {
            const field = item(field_name)
            field.text_area.insert(field.text_area.cursorPosition, text)
        }

        function incomplete() {
            return Tr.pick("密钥看起来不完整，请检查是否整段粘贴",
                           "This key looks incomplete. Check that you pasted all of it.")
        }

        function test_save_data() {
            // "e" + combining acute and a family emoji count as one character each.
            const eleven = "ab cde\u0301fg\u{1F468}\u200D\u{1F469}\u200D\u{1F467}hi"
            const twelve = eleven + "j"
            return [
                { tag: "11 characters", provider: 0, key: eleven, calls: [], message: incomplete, open: true },
                { tag: "12 characters", provider: 0, key: twelve, calls: [["save_provider_key", [0, twelve]]],
                  open: false },
                { tag: "Gemini without a key", provider: 1, key: "", calls: [], message: () => "", open: true },
                { tag: "Qwen without key and workspace", provider: 3, key: "", workspace: "", old_workspace: "llm-old",
                  calls: [["extract_workspace_id", [""]], ["workspace_id_entered", [""]]], open: false,
                  workspace_id: "" },
                { tag: "Qwen with key and workspace", provider: 3, key: twelve, workspace: "llm-abc",
                  calls: [["extract_workspace_id", ["llm-abc"]], ["workspace_id_entered", ["llm-abc"]],
                          ["save_provider_key", [3, twelve]]], open: false, workspace_id: "llm-abc" },
                { tag: "Qwen, nothing extractable", provider: 3, key: twelve, workspace: "nonsense", extract: "",
                  calls: [["extract_workspace_id", ["nonsense"]]], open: true,
                  message: () => Tr.pick("请输入北京业务空间 ID 或完整 API URL",
                                         "Enter a Beijing workspace ID or a complete API URL") },
                { tag: "Qwen, workspace refused", provider: 3, key: twelve, workspace: "llm-x", mode: 1,
                  calls: [["extract_workspace_id", ["llm-x"]], ["workspace_id_entered", ["llm-x"]]], open: true,
                  message: () => Tr.pick("业务空间 ID 或北京 API URL 无效", "Invalid workspace ID or Beijing API URL") },
                { tag: "Qwen, workspace not saved", provider: 3, key: twelve, workspace: "llm-x", mode: 2,
                  calls: [["extract_workspace_id", ["llm-x"]], ["workspace_id_entered", ["llm-x"]]], open: true,
                  message: () => Tr.pick("业务空间保存失败，请重新保存", "Workspace not saved. Please try again.") },
            ]
        }
        function test_save(data) {
            if (data.extract !== undefined)
                Harness.set_result("extract_workspace_id", data.extract)
            const mode = data.mode || 0
            Harness.set_effect("workspace_id_entered", args => Harness.write_property("workspace_mode", mode))
            open(data.provider, data.old_workspace)
            if (data.key !== "")
                paste("ApiKeyField", data.key)
            if (data.workspace !== undefined) {
                const field = item("ApiKeyWorkspaceField")
                verify(field !== null, "the workspace field shows for Qwen")
                field.text_area.selectAll()
                field.text_area.remove(0, field.text_area.length)
                paste("ApiKeyWorkspaceField", data.workspace)
                compare(MainWindow.api_key_dialog_workspace, data.workspace)
            }
            Harness.clear()
            const save = item("ApiKeySaveButton")
            compare(save.enabled, data.key !== "" || data.provider === 3)
            // Return in the key field is Save.
            item("ApiKeyField").focus_input()
            keyClick(Qt.Key_Return)
            compare(Harness.calls.map(c => [c.name, c.args]), data.calls)
            compare(MainWindow.api_key_dialog_open, data.open)
            if (data.message)
                compare(Root.api_key_dialog.error, data.message())
            if (data.workspace_id !== undefined)
                compare(MainWindow.workspace_id, data.workspace_id)
            if (!data.open)
                compare(Root.api_key_dialog.key, "")
        }

        function test_message_shows_under_the_key_and_goes_with_an_edit() {
            open(0)
            paste("ApiKeyField", "short")
            mouseClick(item("ApiKeySaveButton"))
            const field = item("ApiKeyField")
            compare(field.error_text, incomplete())
            compare(field.height, 58)
            paste("ApiKeyField", "x")
            compare(Root.api_key_dialog.error, "")
            compare(field.height, 38)
        }

        function test_card_size_follows_the_provider() {
            open(0)
            compare(item("ApiKeyDialogCard").height, 250)
            compare(item("ApiKeyWorkspaceField"), null)
            MainWindow.provider_index = 3
            compare(item("ApiKeyDialogCard").height, 300)
            verify(item("ApiKeyWorkspaceField") !== null)
            compare(item("ApiKeyDialogButtons").y, 300 - 24 - 36)
        }

        // Tab and Shift+Tab go round one order both ways, from the key field: for Qwen through
        // the workspace field; Save only while it is enabled.
        function test_tab_order_data() {
            return [
                { tag: "Qwen", provider: 3, key: "",
                  order: ["ApiKeyField", "ApiKeyWorkspaceField", "ApiKeyCancelButton", "ApiKeySaveButton"] },
                { tag: "Doubao, no key typed", provider: 0, key: "",
                  order: ["ApiKeyField", "ApiKeyCancelButton"] },
                { tag: "Doubao, a key typed", provider: 0, key: "sk-typed",
                  order: ["ApiKeyField", "ApiKeyCancelButton", "ApiKeySaveButton"] },
            ]
        }
        function test_tab_order(data) {
            open(data.provider)
            if (data.key !== "")
                paste("ApiKeyField", data.key)
            const focused = name => {
                const control = item(name)
                return control.has_focus !== undefined ? control.has_focus : control.focused
            }
            const walk = (key, order) => {
                for (let i = 1; i <= order.length; ++i) {
                    keyClick(key)
                    const wanted = order[i % order.length]
                    tryVerify(() => focused(wanted), 1000,
                              (key === Qt.Key_Tab ? "Tab" : "Shift+Tab") + " from " + order[i - 1] + " goes to " + wanted)
                }
            }
            walk(Qt.Key_Tab, data.order)
            walk(Qt.Key_Backtab, [data.order[0]].concat(data.order.slice(1).reverse()))
        }

        function test_escape_cancel_and_backdrop_close_and_forget_the_key_data() {
            return [{ tag: "Escape" }, { tag: "Cancel" }, { tag: "backdrop" }, { tag: "title" }]
        }
        function test_escape_cancel_and_backdrop_close_and_forget_the_key(data) {
            open(3, "llm-kept")
            paste("ApiKeyField", "abc")
            keyClick(Qt.Key_Return)
            compare(Root.api_key_dialog.error, incomplete())
            if (data.tag === "Escape")
                keyClick(Qt.Key_Escape)
            else if (data.tag === "Cancel")
                mouseClick(item("ApiKeyCancelButton"))
            else if (data.tag === "backdrop")
                mouseClick(window.contentItem, 10, 10)
            else
                mouseClick(item("ApiKeyDialogTitle"))
            compare(MainWindow.api_key_dialog_open, false)
            compare(Root.api_key_dialog.key, "")
            compare(Root.api_key_dialog.error, "", "the message goes with the attempt")
            compare(MainWindow.api_key_dialog_workspace, "llm-kept")
            compare(Harness.count("save_provider_key"), 0)
        }

        function test_a_click_into_the_key_field_keeps_it_open() {
            open(0)
            mouseClick(item("ApiKeyField"))
            compare(MainWindow.api_key_dialog_open, true)
        }

        function test_reopening_starts_empty() {
            open(0)
            paste("ApiKeyField", "short")
            keyClick(Qt.Key_Return)
            verify(Root.api_key_dialog.error !== "")
            mouseClick(item("ApiKeyCancelButton"))
            open(0)
            compare(Root.api_key_dialog.error, "")
            compare(item("ApiKeyField").text, "")
        }

        function test_storage_note_names_the_platform_mechanism_data() {
            return [
                { tag: "Linux, Chinese", windows: false, english: false,
                  text: "在此保存的密钥经 AES-256-GCM 加密并绑定当前用户" },
                { tag: "Linux, English", windows: false, english: true,
                  text: "Keys saved here are encrypted with AES-256-GCM and bound to this user" },
                { tag: "Windows", windows: true, english: false, text: "在此保存的密钥由 Windows DPAPI 加密并绑定当前用户" },
            ]
        }
        function test_storage_note_names_the_platform_mechanism(data) {
            MainWindow.startup_done = true
            MainWindow.is_windows = data.windows
            MainWindow.english_ui = data.english
            open(0)
            compare(item("ApiKeyDialogStorageNote").text, data.text)
        }

        // A key typed into the dialog reaches save_provider_key and nothing else: not the screen,
        // the clipboard, the accessibility layer, any printed message or the window's state.
        function test_typed_key_goes_only_to_save_provider_key() {
            const planted = "sk-PLANTED-4f9c2e71"
            open(2)
            const field = item("ApiKeyField")
            for (const c of planted)
                keyClick(c)
            compare(field.text_area.displayText, "\u25CF".repeat(planted.length))
            verify(field.text_area.echoMode === TextInput.Password)
            verify(field.text_area.inputMethodHints & Qt.ImhSensitiveData)
            keySequence(StandardKey.SelectAll)
            keySequence(StandardKey.Copy)
            keySequence(StandardKey.Cut)
            verify(Harness.clipboard_text().indexOf("PLANTED") < 0, "nothing reaches the clipboard")
            compare(field.text, planted, "cut removed nothing")
            const accessible = Harness.accessible_value(field.text_area)
            verify(accessible.indexOf("PLANTED") < 0, "the accessibility layer never reports the key")
            const nodes = Harness.accessible_nodes(item("ApiKeyDialog"))
            verify(nodes.every(n => String(n.name).indexOf("PLANTED") < 0))
            verify(nodes.some(n => n.role === "text input"))

            keyClick(Qt.Key_Return)
            compare(MainWindow.api_key_dialog_open, false)
            compare(Root.api_key_dialog.key, "")
            const saves = Harness.calls.filter(c => c.name === "save_provider_key")
            compare(saves.length, 1)
            compare(saves[0].args, [2, planted])
            for (const call of Harness.calls) {
                verify(JSON.stringify(call.state).indexOf("PLANTED") < 0, call.name + ": the window's state")
                if (call.name !== "save_provider_key")
                    verify(JSON.stringify(call.args).indexOf("PLANTED") < 0, call.name + ": arguments")
            }
            const printed = Harness.messages().filter(m => m.indexOf("PLANTED") >= 0)
            compare(printed, [], "nothing printed carries the key")
        }
    }
}
