import QtQuick
import Zorvel.Ui

// The account tabs' header action: asks the application to sync the account and billing data.
// It works only while signed in and no sign-in, binding or code request is under way.
AppButton {
    objectName: "SettingsRefreshButton"
    width: MainWindow.english_ui ? 148 : 100
    height: 30
    variant: "ghost"
    icon: "refresh"
    text: MainWindow.google_login_pending ? Tr.pick("刷新中…", "Refreshing…") : Tr.pick("刷新", "Refresh")
    enabled: MainWindow.signed_in && !MainWindow.google_login_pending && !MainWindow.google_bind_pending
             && !MainWindow.sms_busy
    onClicked: MainWindow.sync_account_billing()
}
