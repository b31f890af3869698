import QtQml
import Zorvel.Ui.Facade

// The key dialog (and the first-run wizard's key step), with the sign-in that comes before
// it: for which page's provider the key is, what is typed and what went wrong. Whether it is
// open is the main window's api_key_dialog_open.
QtObject {
    id: dialog

    // What the dialog reads of the root (bound by it): the static texts and the current page.
    property QtObject tr
    property bool venue_page: false

    property bool venue: false
    property string key: ""
    property string error: ""

    readonly property int provider: venue ? MainWindow.venue_provider_index : MainWindow.provider_index

    readonly property string workspace_error_text: !tr ? ""
        : MainWindow.workspace_mode === 1
          ? tr.pick("业务空间 ID 或北京 API URL 无效", "Invalid workspace ID or Beijing API URL")
          : MainWindow.workspace_mode === 2
            ? tr.pick("业务空间保存失败，请重新保存", "Workspace not saved. Please try again.")
            : ""

    function reset() {
        venue = false
        key = ""
        error = ""
    }

    // A session cannot start: sign in first, else enter the key of the current page's provider.
    function open_setup_prompt() {
        if (!MainWindow.signed_in) {
            open_sign_in()
            return
        }
        venue = venue_page
        MainWindow.api_key_dialog_workspace = MainWindow.workspace_id
        MainWindow.api_key_dialog_open = true
    }

    function open_sign_in() {
        MainWindow.login_dialog_mode = 0
        MainWindow.login_dialog_open = true
        MainWindow.fetch_login_methods()
    }

    function open_account_or_sign_in() {
        if (MainWindow.signed_in) {
            MainWindow.settings_tab = 3
            MainWindow.settings_open = true
            if (MainWindow.signed_in)
                MainWindow.sync_account_billing()
        } else {
            open_sign_in()
        }
    }

    // The save step of the key dialog and of the first-run wizard's key step.
    function validate_workspace_and_key() {
        if (!MainWindow.signed_in)
            return
        const chosen = provider
        const typed_key = key
        if (typed_key === "" && chosen !== 3)
            return
        if (typed_key !== "" && TextCount.graphemes(typed_key) < 12) {
            error = tr.pick("密钥看起来不完整，请检查是否整段粘贴",
                            "This key looks incomplete. Check that you pasted all of it.")
            return
        }
        if (chosen === 3) {
            const typed = MainWindow.api_key_dialog_workspace
            const workspace = MainWindow.extract_workspace_id(typed)
            if (workspace === "" && typed !== "") {
                error = tr.pick("请输入北京业务空间 ID 或完整 API URL",
                                "Enter a Beijing workspace ID or a complete API URL")
                return
            }
            MainWindow.workspace_id_entered(workspace)
            if (MainWindow.workspace_mode !== 0) {
                error = workspace_error_text
                return
            }
            MainWindow.workspace_id = workspace
            MainWindow.api_key_dialog_workspace = MainWindow.workspace_id
        }
        if (typed_key !== "") {
            MainWindow.save_provider_key(chosen, typed_key)
            // The key written is said, in the settings' words, as the focus goes back.
            if (MainWindow.api_key_storage === 1)
                Announcer.say(tr.pick("已保存到本机文件", "Saved on this device"))
            else if (MainWindow.api_key_storage === 2)
                Announcer.say(tr.pick("仅本次运行可用 · 保存失败", "Available for this run only · save failed"))
        }
        key = ""
        MainWindow.api_key_dialog_open = false
    }
}
