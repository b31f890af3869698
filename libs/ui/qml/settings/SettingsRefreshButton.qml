import QtQuick
import Zorvel.Ui

// The account tabs' header action: asks the application to sync the account and billing data.
// It works only while signed in and no sign-in, binding, code request or sync is under way; while
// a sync or a browser sign-in runs it says so.
AppButton {
    objectName: "SettingsRefreshButton"
    readonly property bool busy: MainWindow.google_login_pending || MainWindow.account_syncing
    width: MainWindow.english_ui ? 148 : 100
    height: 30
    variant: "ghost"
    icon: "refresh"
    text: busy ? Tr.pick("刷新中…", "Refreshing…") : Tr.pick("刷新", "Refresh")
    enabled: MainWindow.signed_in && !busy && !MainWindow.google_bind_pending && !MainWindow.sms_busy
    onClicked: MainWindow.sync_account_billing()
}
