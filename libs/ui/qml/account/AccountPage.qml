import QtQuick
import QtQuick.Controls as Controls
import Zorvel.Ui

// The settings window's page for the "account" (3) and "usage & billing" (4) tabs: one scrolling
// column of up to 26 sections in a fixed order, each created while its condition holds and
// destroyed when it fails, and the page's own scroll bar. The page holds no account logic: its
// properties mirror main-window properties and its callbacks forward to main-window callbacks;
// the sections read and invoke only the page.
Item {
    id: page

    objectName: "AccountPage"

    // ---- Inputs ---------------------------------------------------------------------------

    readonly property string account_name: MainWindow.account_name
    readonly property bool billing_view: MainWindow.settings_tab === 4
    readonly property bool account_busy: MainWindow.google_login_pending || MainWindow.google_bind_pending
                                         || MainWindow.sms_busy
    readonly property string browser_link: MainWindow.browser_link
    readonly property bool google_linked: MainWindow.google_linked
    readonly property string sign_in_methods_text: MainWindow.sign_in_methods_text
    readonly property var transaction_rows: MainWindow.transaction_rows
    readonly property bool signed_in: MainWindow.signed_in
    readonly property bool managed_mode: MainWindow.managed_mode
    readonly property string price_text: MainWindow.price_text
    readonly property string price_version_text: MainWindow.price_version_text
    readonly property bool session_running: MainWindow.translating || MainWindow.venue_active
    readonly property bool phone_linked: MainWindow.phone_linked
    readonly property string account_message: Root.texts.account_message_shown
    // The sign-in of this run that cannot be saved yet, while it lasts.
    readonly property string sign_in_save_notice: UiTranslator.tr(MainWindow.sign_in_save_notice)
    readonly property var usage_rows: MainWindow.usage_rows
    readonly property string billing_meter_text: MainWindow.billing_meter_text
    readonly property string account_id: MainWindow.account_id
    readonly property string balance_detail_text: Root.texts.balance_detail_text_shown
    // After a failed update the figures stay, marked as the last ones fetched.
    readonly property bool figures_stale: MainWindow.account_figures_stale
    readonly property string balance_detail_shown: figures_stale
        ? (balance_detail_text.length > 0 ? balance_detail_text + "\n" : "")
          + Tr.pick("未能更新，以上为上次同步的数据", "Not updated: these are the figures of the last sync.")
        : balance_detail_text
    readonly property string balance_text: Root.texts.balance_text_shown
    readonly property bool startup_done: MainWindow.startup_done

    readonly property bool account_view_shown: signed_in && !billing_view
    readonly property bool billing_view_shown: signed_in && billing_view
    readonly property bool usage_empty: !usage_rows || usage_rows.count === 0
    readonly property bool transactions_empty: !transaction_rows || transaction_rows.count === 0

    // ---- Body geometry --------------------------------------------------------------------

    readonly property real content_height: view.contentHeight
    // Whether the content is taller than the page; the own bar's condition.
    readonly property bool scroll_bar_needed: scroll_host.overflow
    // The same, taken over after each change has settled: narrowing the content rewraps its
    // texts and changes its height, which must not feed back into the same update.
    property bool content_overflows: false
    // While the own bar shows, its 15-px strip is taken from the content.
    readonly property real content_width: ScrollRule.page_bars && content_overflows ? Math.max(0, width - 15) : width
    readonly property real section_width: Math.max(0, content_width - 56)

    function settle_overflow() {
        content_overflows = scroll_bar_needed
    }
    onScroll_bar_neededChanged: Qt.callLater(settle_overflow)
    Component.onCompleted: Qt.callLater(settle_overflow)

    // ---- Callbacks ------------------------------------------------------------------------
    // Some of them destroy the section that invoked them (and open_service_settings the page):
    // they write through MainWindow and read nothing of the page after the first write.

    function open_billing() {
        MainWindow.settings_tab = 4
        MainWindow.settings_open = true
        if (MainWindow.signed_in)
            MainWindow.sync_account_billing()
    }
    function link_google() {
        MainWindow.google_bind()
    }
    function link_phone() {
        MainWindow.bind_phone()
    }
    function copy_to_clipboard(text: string) {
        MainWindow.copy_text(text)
    }
    function start_sign_in() {
        MainWindow.login_dialog_mode = 0
        MainWindow.login_dialog_open = true
        MainWindow.fetch_login_methods()
    }
    function request_sign_out() {
        MainWindow.sign_out()
    }
    function choose_service_mode(managed: bool) {
        MainWindow.service_mode_selected(managed)
    }
    function top_up() {
        // The browser opens outside the window and the page shows nothing meanwhile: a screen
        // reader hears where the top-up goes on (a failure is said by its own message).
        Announcer.say(Tr.pick("正在打开浏览器充值…", "Opening the browser to top up…"))
        MainWindow.refresh_account_state()
        MainWindow.sync_account_billing()
        // A second top-up that fails the same way shows the same link: the panel that is already
        // there is brought into view again.
        if (browser_link.length > 0)
            Qt.callLater(reveal_recharge_link)
    }
    function retry_open_link() {
        MainWindow.reopen_sign_in_browser()
    }
    function open_service_settings() {
        MainWindow.settings_tab = 0
    }
    // Scrolls the page the least that brings the band from `top` to `bottom` (column
    // coordinates) into view; a band taller than the view shows from its top.
    function reveal(top: real, bottom: real) {
        const last = Math.max(0, view.contentHeight - view.height)
        let y = view.contentY
        if (bottom > y + view.height)
            y = bottom - view.height
        if (top < y)
            y = top
        view.contentY = Math.max(0, Math.min(y, last))
    }
    // The recharge-link panel appears at the end of the column, below the fold of a long page:
    // bring it into view when it appears or shows another link, once its height is known.
    function reveal_recharge_link() {
        if (recharge_slot.item)
            reveal(recharge_slot.y, recharge_slot.y + recharge_slot.section_height)
    }
    onBrowser_linkChanged: {
        if (browser_link.length > 0)
            Qt.callLater(reveal_recharge_link)
    }

    Flickable {
        id: view
        objectName: "AccountPageView"
        width: page.width
        height: page.height
        contentWidth: page.content_width
        contentHeight: Math.max(page.height, column.height + 24)
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Controls.ScrollBar.vertical: scroll_host.toolkit_bar

        // The sections stacked from the top without gaps (AccountSection.qml).
        Item {
            id: column
            objectName: "AccountPageColumn"
            width: page.content_width
            height: children.length > 0 ? children[children.length - 1].section_bottom : 0

            // 1
            AccountSection {
                objectName: "account_banner_slot"
                active: !page.billing_view
                width: page.section_width
                sourceComponent: Component {
                    AccountBanner {
                        objectName: "AccountBanner"
                        signed_in: page.signed_in
                        account_name: page.account_name
                        sign_in_methods_text: page.sign_in_methods_text
                    }
                }
            }
            // 2
            AccountSection {
                objectName: "sign_in_card_slot"
                active: !page.signed_in
                width: page.section_width
                sourceComponent: Component {
                    SignInCard {
                        enabled: !page.account_busy
                        onClicked: page.start_sign_in()
                    }
                }
            }
            // 3
            AccountSection {
                objectName: "sign_in_methods_header_slot"
                active: page.account_view_shown
                width: page.section_width
                sourceComponent: Component {
                    SectionHeader {
                        objectName: "SignInMethodsHeader"
                        title: Tr.pick("登录方式", "Sign-in methods")
                    }
                }
            }
            // 4
            AccountSection {
                objectName: "google_method_slot"
                active: page.account_view_shown
                width: page.section_width
                sourceComponent: Component {
                    GoogleMethodCard {
                        linked: page.google_linked
                        enabled: !page.google_linked && !page.account_busy
                        onClicked: page.link_google()
                    }
                }
            }
            // 5
            AccountSection {
                objectName: "phone_method_slot"
                active: page.account_view_shown
                width: page.section_width
                sourceComponent: Component {
                    PhoneMethodCard {
                        linked: page.phone_linked
                        enabled: !page.phone_linked && !page.account_busy
                        onClicked: page.link_phone()
                    }
                }
            }
            // 6
            AccountSection {
                objectName: "balance_header_slot"
                active: page.account_view_shown
                width: page.section_width
                sourceComponent: Component {
                    SectionHeader {
                        objectName: "BalanceHeader"
                        title: Tr.pick("账户余额", "Balance")
                    }
                }
            }
            // 7
            AccountSection {
                objectName: "top_up_slot"
                active: page.account_view_shown
                width: page.section_width
                sourceComponent: Component {
                    TopUpCard {
                        title: page.balance_text
                        description: page.balance_detail_shown
                        enabled: !page.account_busy
                        onClicked: page.top_up()
                    }
                }
            }
            // 8
            AccountSection {
                objectName: "service_mode_header_slot"
                active: page.account_view_shown
                width: page.section_width
                sourceComponent: Component {
                    SectionHeader {
                        objectName: "ServiceModeHeader"
                        title: Tr.pick("服务方式", "Service mode")
                    }
                }
            }
            // 9
            AccountSection {
                objectName: "service_mode_slot"
                active: page.account_view_shown
                width: page.section_width
                sourceComponent: Component {
                    ServiceModeCard {
                        managed_mode: page.managed_mode
                        session_running: page.session_running
                        enabled: !page.account_busy && !page.session_running
                        onClicked: page.choose_service_mode(!MainWindow.managed_mode)
                    }
                }
            }
            // 10
            AccountSection {
                objectName: "billing_link_slot"
                active: page.account_view_shown
                width: page.section_width
                sourceComponent: Component {
                    BillingLinkCard {
                        onClicked: page.open_billing()
                    }
                }
            }
            // 11
            AccountSection {
                objectName: "service_keys_slot"
                active: page.account_view_shown && !page.managed_mode
                width: page.section_width
                sourceComponent: Component {
                    ServiceKeysCard {
                        onClicked: page.open_service_settings()
                    }
                }
            }
            // 12
            AccountSection {
                objectName: "account_info_header_slot"
                active: page.account_view_shown
                width: page.section_width
                sourceComponent: Component {
                    SectionHeader {
                        objectName: "AccountInfoHeader"
                        title: Tr.pick("账号信息", "Account information")
                    }
                }
            }
            // 13
            AccountSection {
                objectName: "account_id_slot"
                active: page.account_view_shown
                width: page.section_width
                sourceComponent: Component {
                    AccountIdCard {
                        description: page.account_id
                        onClicked: page.copy_to_clipboard(MainWindow.account_id)
                    }
                }
            }
            // 14
            AccountSection {
                objectName: "sign_out_slot"
                active: page.account_view_shown
                width: page.section_width
                sourceComponent: Component {
                    SignOutCard {
                        enabled: !page.account_busy
                        onClicked: page.request_sign_out()
                    }
                }
            }
            // 15
            AccountSection {
                objectName: "billing_overview_header_slot"
                active: page.billing_view_shown
                width: page.section_width
                sourceComponent: Component {
                    SectionHeader {
                        objectName: "BillingOverviewHeader"
                        title: Tr.pick("计费概览", "Billing overview")
                        compact: true
                    }
                }
            }
            // 16
            AccountSection {
                objectName: "billing_overview_panel_slot"
                active: page.billing_view_shown
                width: page.section_width
                sourceComponent: Component {
                    BillingOverviewPanel {
                        objectName: "BillingOverviewPanel"
                        balance_text: page.balance_text
                        balance_detail_text: page.balance_detail_shown
                    }
                }
            }
            // 17
            AccountSection {
                objectName: "billing_split_note_slot"
                active: page.billing_view_shown
                width: page.section_width
                sourceComponent: Component {
                    TitleCaption {
                        objectName: "BillingSplitNote"
                        title: UiTranslator.tr(page.price_text)
                        caption: Tr.pick("我说/我听分别计费", "Speak/Listen billed separately") + " · "
                                 + (page.price_version_text.length > 0 ? UiTranslator.tr(page.price_version_text) : "")
                        show_divider: false
                    }
                }
            }
            // 18
            AccountSection {
                objectName: "billing_overview_notice_slot"
                active: page.billing_view_shown && page.billing_meter_text.length > 0
                width: page.section_width
                sourceComponent: Component {
                    NoticeText {
                        objectName: "BillingOverviewNotice"
                        text: UiTranslator.tr(page.billing_meter_text)
                    }
                }
            }
            // 19
            AccountSection {
                objectName: "recent_usage_header_slot"
                active: page.billing_view_shown
                width: page.section_width
                sourceComponent: Component {
                    SectionHeader {
                        objectName: "RecentUsageHeader"
                        title: Tr.pick("最近用量", "Recent usage")
                    }
                }
            }
            // 20
            AccountSection {
                objectName: "recent_usage_empty_slot"
                active: page.billing_view_shown && page.usage_empty
                width: page.section_width
                sourceComponent: Component {
                    NoticeText {
                        objectName: "RecentUsageEmptyNote"
                        wrap_lines: false
                        text: Tr.pick("暂无用量记录", "No usage yet")
                    }
                }
            }
            // 21
            AccountSection {
                objectName: "usage_list_slot"
                active: page.billing_view_shown
                width: page.section_width
                sourceComponent: Component {
                    LedgerList {
                        objectName: "UsageList"
                        rows: page.usage_rows
                    }
                }
            }
            // 22
            AccountSection {
                objectName: "recent_transactions_header_slot"
                active: page.billing_view_shown
                width: page.section_width
                sourceComponent: Component {
                    SectionHeader {
                        objectName: "RecentTransactionsHeader"
                        title: Tr.pick("最近交易", "Recent transactions")
                    }
                }
            }
            // 23
            AccountSection {
                objectName: "recent_transactions_empty_slot"
                active: page.billing_view_shown && page.transactions_empty
                width: page.section_width
                sourceComponent: Component {
                    NoticeText {
                        objectName: "RecentTransactionsEmptyNote"
                        wrap_lines: false
                        text: Tr.pick("暂无交易记录", "No transactions yet")
                    }
                }
            }
            // 24
            AccountSection {
                objectName: "transaction_list_slot"
                active: page.billing_view_shown
                width: page.section_width
                sourceComponent: Component {
                    LedgerList {
                        objectName: "TransactionList"
                        rows: page.transaction_rows
                    }
                }
            }
            // 25
            AccountSection {
                id: recharge_slot
                objectName: "recharge_link_slot"
                active: page.browser_link.length > 0
                width: page.section_width
                sourceComponent: Component {
                    RechargeLinkDialog {
                        objectName: "RechargeLinkDialog"
                        link: page.browser_link
                        busy: page.account_busy
                        onCopy_requested: text => page.copy_to_clipboard(text)
                        onRetry_requested: page.retry_open_link()
                    }
                }
            }
            // 26
            AccountSection {
                objectName: "account_notice_slot"
                active: MainWindow.account_message.length > 0 || page.sign_in_save_notice.length > 0
                width: page.section_width
                sourceComponent: Component {
                    NoticeText {
                        objectName: "AccountPageNotice"
                        text: [page.sign_in_save_notice, page.account_message].filter(t => t.length > 0).join("\n")
                        Announced { text: page.sign_in_save_notice }
                        Announced { text: page.account_message }
                    }
                }
            }
        }
    }

    PageScrollHost {
        id: scroll_host
        objectName: "AccountPageScrollHost"
        x: page.width - 15
        height: page.height
        flickable: view
    }
}
