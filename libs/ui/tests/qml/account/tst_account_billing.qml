import QtQuick
import QtTest
import Zorvel.Ui

// The billing view of the account page (balance panel, price line, cost line, the usage and
// transaction lists with their empty notes), the ledger row, and the recharge-link panel, with
// recording handlers.
Item {
    id: root
    width: 700
    height: 700

    Component {
        id: host_component
        Item {
            property alias page_loader: loader
            width: 640
            height: 600
            Loader {
                id: loader
                anchors.fill: parent
                active: MainWindow.settings_tab === 3 || MainWindow.settings_tab === 4
                sourceComponent: Component { AccountPage {} }
            }
        }
    }
    Component {
        id: row_component
        LedgerRow {
            width: 400
        }
    }

    TestCase {
        name: "AccountBilling"
        when: windowShown

        property var host: null

        function init() {
            failOnWarning(/Binding loop/)
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.settings_open = true
            MainWindow.signed_in = true
            MainWindow.managed_mode = true
            MainWindow.startup_done = true
            MainWindow.settings_tab = 4
            host = createTemporaryObject(host_component, root)
        }

        function page() { return host.page_loader.item }
        // A section whose slot was emptied waits for its deletion outside the tree.
        function find(name) {
            const found = findChild(host, name)
            for (let it = found; it; it = it.parent) {
                if (it === host)
                    return found
            }
            return null
        }

        function sections() {
            const column = find("AccountPageColumn")
            const names = []
            for (let i = 0; i < column.children.length; ++i) {
                const slot = column.children[i]
                if (slot.item)
                    names.push(slot.item.objectName)
            }
            return names
        }
        function slot_of(name) {
            return find(name).parent
        }

        function usage(n) {
            const rows = []
            for (let i = 0; i < n; ++i)
                rows.push({ label_text: "会议翻译 · 我说 · " + (30 + i) + "秒",
                            detail_text: "Zorvel 服务 · UTC 2026-12-17 05:0" + i + " → 05:1" + i,
                            amount_text: "¥0.10000" + i })
            return rows
        }

        // ---- Billing view ----

        function test_rows_arrive_and_leave() {
            compare(sections(), ["BillingOverviewHeader", "BillingOverviewPanel", "BillingSplitNote",
                                 "RecentUsageHeader", "RecentUsageEmptyNote", "UsageList", "RecentTransactionsHeader",
                                 "RecentTransactionsEmptyNote", "TransactionList"])
            const usage_list = find("UsageList")
            compare(usage_list.height, 0)
            compare(find("TransactionList").height, 0)
            compare(find("RecentUsageEmptyNote").height, 24)
            compare(find("RecentUsageEmptyNote").text, "暂无用量记录")
            verify(Harness.write_rows("usage_rows", usage(3)))
            compare(find("RecentUsageEmptyNote"), null)
            verify(find("UsageList") === usage_list, "the list stays")
            tryCompare(usage_list, "height", 3 * 62 + 2 * 8)
            compare(find("RecentTransactionsEmptyNote").text, "暂无交易记录")
            verify(Harness.write_rows("transaction_rows", [
                { label_text: "钱包充值", detail_text: "UTC 2026-12-17 04:00 · ref_1 · tx_1", amount_text: "¥10.000000" },
                { label_text: "翻译用量", detail_text: "UTC 2026-12-17 05:00 · ref_2 · tx_2", amount_text: "−¥1.250000" },
            ]))
            compare(find("RecentTransactionsEmptyNote"), null)
            tryCompare(find("TransactionList"), "height", 2 * 62 + 8)
            // Rows stacked in model order, 8 apart, as wide as the sections.
            const rows = Array.from(find("TransactionList").children).filter(item => item.objectName === "LedgerRow")
            compare(rows.length, 2)
            const second = rows[1]
            compare(second.y, 62 + 8)
            compare(second.width, page().section_width)
            compare(findChild(second, "LedgerRowAmount").text, "−¥1.250000")
            verify(Harness.write_rows("usage_rows", []))
            verify(find("RecentUsageEmptyNote") !== null)
            tryCompare(find("UsageList"), "height", 0)
            MainWindow.english_ui = true
            compare(find("RecentUsageEmptyNote").text, "No usage yet")
        }

        function test_cost_line_follows_the_meter_text() {
            MainWindow.billing_meter_text = "本次会话已计费 ¥0.20"
            const order = sections()
            compare(order.indexOf("BillingOverviewNotice"), order.indexOf("BillingSplitNote") + 1)
            compare(find("BillingOverviewNotice").text, "本次会话已计费 ¥0.20")
            compare(slot_of("BillingOverviewNotice").y, slot_of("BillingSplitNote").y + find("BillingSplitNote").height)
            MainWindow.billing_meter_text = ""
            compare(find("BillingOverviewNotice"), null)
            compare(sections().indexOf("RecentUsageHeader"), sections().indexOf("BillingSplitNote") + 1)
        }

        function test_price_line() {
            MainWindow.price_text = "¥0.05/分钟/路"
            MainWindow.price_version_text = ""
            const note = find("BillingSplitNote")
            compare(note.title, "¥0.05/分钟/路")
            compare(note.caption, "我说/我听分别计费 · ")
            MainWindow.english_ui = true
            Harness.install_stand_in_translator("T")
            Harness.set_translator_enabled(true)
            compare(note.caption, "Speak/Listen billed separately · ")
            MainWindow.price_version_text = "价格版本 v3"
            compare(note.caption, "Speak/Listen billed separately · T(价格版本 v3)→en")
            compare(note.title, "T(¥0.05/分钟/路)→en")
            compare(note.height, findChild(note, "TitleCaptionCaption").implicitHeight + 47)
        }

        function test_balance_panel_height() {
            const panel = find("BillingOverviewPanel")
            MainWindow.balance_detail_text = ""
            compare(panel.height, 88)
            MainWindow.balance_detail_text = "可用 ¥12.50"
            compare(panel.height, 88)
            MainWindow.balance_text = "余额 ¥12.50"
            compare(findChild(panel, "BillingBalanceLine").text, "余额 ¥12.50")
            MainWindow.balance_detail_text = "一\n二\n三"
            const detail = findChild(panel, "BillingBalanceDetail")
            compare(detail.implicitHeight, 54)
            compare(panel.height, 54 + 58)
            compare(detail.width, page().section_width - 32)
        }

        // ---- Ledger row ----

        function test_ledger_row_data() {
            return [
                { tag: "empty", title: "", detail: "", amount: "", height: 62 },
                { tag: "one-line detail", title: "钱包充值", detail: "UTC 2026-12-17", amount: "¥1.000000", height: 62 },
                { tag: "three-line detail", title: "翻译用量", detail: "一\n二\n三", amount: "¥1.000000", height: 3 * 18 + 36 },
            ]
        }
        function test_ledger_row(data) {
            const row = createTemporaryObject(row_component, root, { label_text: data.title, detail_text: data.detail,
                                                                     amount_text: data.amount })
            compare(row.height, data.height)
            compare(findChild(row, "LedgerRowDetail").y, 28)
            compare(findChild(row, "LedgerRowTitle").y, 8)
        }

        function test_long_title_gives_way_to_the_amount() {
            const row = createTemporaryObject(row_component, root, {
                label_text: "会议翻译 · 我说 · 一个非常非常非常非常非常非常非常非常非常非常非常非常非常非常非常非常非常非常非常长的标题",
                detail_text: "", amount_text: "−¥1.250000" })
            const title = findChild(row, "LedgerRowTitle")
            const amount = findChild(row, "LedgerRowAmount")
            compare(amount.width, amount.implicitWidth)
            compare(amount.x + amount.width, 400 - 8)
            compare(title.x + title.width, amount.x)
            verify(findChild(title, "AppTextLabel").truncated)
            verify(!findChild(amount, "AppTextLabel").truncated)
        }

        function test_amount_is_never_translated() {
            Harness.install_stand_in_translator("T")
            Harness.set_translator_enabled(true)
            MainWindow.english_ui = true
            const row = createTemporaryObject(row_component, root, { label_text: "翻译用量", detail_text: "UTC 2026",
                                                                     amount_text: "−¥1.250000" })
            compare(findChild(row, "LedgerRowTitle").text, "T(翻译用量)→en")
            compare(findChild(row, "LedgerRowDetail").text, "T(UTC 2026)→en")
            compare(findChild(row, "LedgerRowAmount").text, "−¥1.250000")
            const names = Harness.accessible_nodes(row).map(node => node.name)
            verify(names.indexOf("−¥1.250000") >= 0)
            verify(names.indexOf("T(翻译用量)→en") >= 0)
        }

        // ---- Recharge-link panel ----

        function test_recharge_panel_presence_data() {
            return [
                { tag: "billing, signed in", tab: 4, signed_in: true },
                { tag: "billing, signed out", tab: 4, signed_in: false },
                { tag: "account, signed in", tab: 3, signed_in: true },
                { tag: "account, signed out", tab: 3, signed_in: false },
            ]
        }
        function test_recharge_panel_presence(data) {
            MainWindow.settings_tab = data.tab
            MainWindow.signed_in = data.signed_in
            compare(find("RechargeLinkDialog"), null)
            MainWindow.account_message = "充值页面已打开"
            MainWindow.browser_link = "https://pay.example/r/1"
            const order = sections()
            compare(order.slice(-2), ["RechargeLinkDialog", "AccountPageNotice"])
            compare(findChild(find("RechargeLinkDialog"), "RechargeLinkField").text, "https://pay.example/r/1")
            MainWindow.browser_link = ""
            compare(find("RechargeLinkDialog"), null)
        }

        // The panel appears at the end of a long page: the page scrolls it into view, from the
        // top and from a position past it, and leaves a page that already shows it alone.
        function test_recharge_panel_scrolls_into_view() {
            verify(Harness.write_rows("usage_rows", usage(8)))
            verify(Harness.write_rows("transaction_rows", usage(8)))
            const view = find("AccountPageView")
            tryVerify(() => view.contentHeight > 2 * view.height, 3000, "a page longer than its view")
            const shown = () => {
                const panel = find("RechargeLinkDialog")
                const top = panel.mapToItem(view, 0, 0).y
                return panel.height > 0 && top >= 0 && top + panel.height <= view.height
            }
            view.contentY = 0
            MainWindow.browser_link = "https://pay.example/r/1"
            tryVerify(shown, 3000, "the panel is in view")
            const scrolled = view.contentY
            verify(scrolled > 0)
            // Already in view: a new link moves nothing.
            MainWindow.browser_link = "https://pay.example/r/2"
            wait(0)
            compare(view.contentY, scrolled)
            // Scrolled back to the top, a new link brings it back.
            view.contentY = 0
            MainWindow.browser_link = "https://pay.example/r/3"
            tryVerify(shown, 3000, "the panel is in view again")
            // Top up once more from the top of the account view: the same link comes back, and
            // the panel that is already there comes into view.
            MainWindow.settings_tab = 3
            tryVerify(() => find("TopUpCard") !== null, 3000, "the account view")
            const account_view = find("AccountPageView")
            account_view.contentY = 0
            mouseClick(findChild(find("TopUpCard"), "AccountCardButton"))
            tryVerify(() => {
                const panel = find("RechargeLinkDialog")
                const top = panel.mapToItem(account_view, 0, 0).y
                return top >= 0 && top + panel.height <= account_view.height
            }, 3000, "the panel is in view after another top-up")
            MainWindow.browser_link = ""
        }

        function test_recharge_panel_actions() {
            MainWindow.browser_link = "https://pay.example/r/1"
            const panel = find("RechargeLinkDialog")
            const copy = findChild(panel, "RechargeLinkCopyButton")
            const retry = findChild(panel, "RechargeLinkRetryButton")
            mouseClick(copy)
            compare(Harness.names(), ["copy_text"])
            compare(Harness.last("copy_text").args, ["https://pay.example/r/1"])
            MainWindow.browser_link = "https://accounts.example/auth?x=2"
            Harness.accessible_press(findChild(copy, "AppButtonBody"))
            compare(Harness.last("copy_text").args, ["https://accounts.example/auth?x=2"])
            Harness.clear()
            for (const how of ["click", "space", "return", "accessibility"]) {
                if (how === "click") {
                    mouseClick(retry)
                } else if (how === "accessibility") {
                    Harness.accessible_press(findChild(retry, "AppButtonBody"))
                } else {
                    retry.forceActiveFocus()
                    keyClick(how === "space" ? Qt.Key_Space : Qt.Key_Return)
                }
                compare(Harness.names(), ["reopen_sign_in_browser"], how)
                Harness.clear()
            }
            // While a sign-in or request runs, Open again is dimmed and inert; Copy still works.
            for (const flag of ["google_login_pending", "google_bind_pending", "sms_busy"]) {
                retry.forceActiveFocus()
                MainWindow[flag] = true
                compare(retry.opacity, 0.45)
                mouseClick(retry)
                keyClick(Qt.Key_Space)
                keyClick(Qt.Key_Return)
                Harness.accessible_press(findChild(retry, "AppButtonBody"))
                compare(Harness.names(), [], flag)
                mouseClick(copy)
                compare(Harness.names(), ["copy_text"], flag)
                Harness.clear()
                MainWindow[flag] = false
            }
        }

        function test_recharge_panel_tab_order() {
            MainWindow.browser_link = "https://pay.example/r/1"
            const panel = find("RechargeLinkDialog")
            const field = findChild(panel, "RechargeLinkField")
            field.focus_input()
            verify(field.has_focus)
            keyClick(Qt.Key_Tab)
            verify(findChild(panel, "RechargeLinkCopyButton").focused)
            keyClick(Qt.Key_Tab)
            verify(findChild(panel, "RechargeLinkRetryButton").focused)
            MainWindow.sms_busy = true
            field.focus_input()
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            verify(!findChild(panel, "RechargeLinkRetryButton").focused, "a busy Open again is out of the Tab chain")
        }

        function test_recharge_panel_height_data() {
            return [
                { tag: "narrow", width: 300 },
                { tag: "wide", width: 900 },
            ]
        }
        function test_recharge_panel_height(data) {
            host.width = data.width
            MainWindow.browser_link = "https://pay.example/r/1"
            const panel = find("RechargeLinkDialog")
            const sentence = findChild(panel, "RechargeLinkSentence")
            compare(panel.height, sentence.implicitHeight + 96)
            compare(findChild(panel, "RechargeLinkField").y, 22 + sentence.implicitHeight)
            compare(findChild(panel, "RechargeLinkCopyButton").x, 0)
            compare(findChild(panel, "RechargeLinkRetryButton").x, 104)
            compare(findChild(panel, "RechargeLinkField").width, Math.max(page().section_width, 160))
            // A long address shows from its beginning.
            MainWindow.browser_link = "https://pay.example/r/" + "x".repeat(200)
            tryCompare(findChild(panel, "RechargeLinkField").text_area, "cursorPosition", 0)
            const node = Harness.accessible_nodes(findChild(panel, "RechargeLinkField")).find(n => n.role === "text input")
            compare(node.name, "充值链接")
            if (data.width === 300)
                verify(sentence.implicitHeight > 18, "the sentence wraps on a narrow page")
        }
    }
}
