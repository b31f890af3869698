import QtQuick
import QtTest
import Zorvel.Ui

// The account page in a sized host that keeps it while settings_tab is 3 or 4, as the settings
// window does, with recording handlers: the sections per state, the card actions, the busy
// rules, the card geometry and the page's scrolling.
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
        id: main_window
        Main {}
    }
    Component {
        id: card_component
        AccountActionCard {
            width: 400
            title: "Title"
            button_label: "Go"
        }
    }

    SignalSpy {
        id: said
        target: Announcer
        signalName: "said"
    }

    TestCase {
        name: "AccountPage"
        when: windowShown

        property var host: null

        readonly property var account_view: ["AccountBanner", "SignInMethodsHeader", "GoogleMethodCard",
            "PhoneMethodCard", "BalanceHeader", "TopUpCard", "ServiceModeHeader", "ServiceModeCard", "BillingLinkCard",
            "AccountInfoHeader", "AccountIdCard", "SignOutCard"]
        readonly property var personal_view: ["AccountBanner", "SignInMethodsHeader", "GoogleMethodCard",
            "PhoneMethodCard", "BalanceHeader", "TopUpCard", "ServiceModeHeader", "ServiceModeCard", "BillingLinkCard",
            "ServiceKeysCard", "AccountInfoHeader", "AccountIdCard", "SignOutCard"]
        readonly property var billing_view: ["BillingOverviewHeader", "BillingOverviewPanel", "BillingSplitNote",
            "RecentUsageHeader", "RecentUsageEmptyNote", "UsageList", "RecentTransactionsHeader",
            "RecentTransactionsEmptyNote", "TransactionList"]

        function init() {
            failOnWarning(/Binding loop/)
            Harness.reset()
            Harness.set_dark_mode(false)
            MainWindow.settings_open = true
            MainWindow.settings_tab = 3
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

        function apply(state) {
            MainWindow.english_ui = !!state.english
            MainWindow.startup_done = state.startup !== false
            MainWindow.signed_in = !!state.signed_in
            MainWindow.managed_mode = state.managed !== false
            MainWindow.settings_tab = state.tab || 3
            MainWindow.browser_link = state.link ? "https://pay.example/top-up?id=1" : ""
            MainWindow.account_message = state.message ? "登录成功" : ""
            MainWindow.billing_meter_text = state.meter ? "本次会话已计费 ¥0.20" : ""
            MainWindow.account_id = state.account_id !== undefined ? state.account_id : "acct_42"
            MainWindow.google_linked = !!state.google_linked
            MainWindow.phone_linked = !!state.phone_linked
            MainWindow.google_login_pending = state.busy === "login"
            MainWindow.google_bind_pending = state.busy === "bind"
            MainWindow.sms_busy = state.busy === "sms"
            MainWindow.translating = state.session === "meeting"
            MainWindow.venue_active = state.session === "venue"
            MainWindow.balance_text = "余额 ¥12.50"
            MainWindow.balance_detail_text = "可用 ¥12.50 · 冻结 ¥0.00"
        }

        // The present sections, in column order.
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

        function button_of(card) {
            return findChild(card, "AccountCardButton")
        }

        // ---- Sections ----

        function test_sections_data() {
            return [
                { tag: "signed out, account", signed_in: false, tab: 3, order: ["AccountBanner", "SignInCard"] },
                { tag: "signed out, billing", signed_in: false, tab: 4, order: ["SignInCard"] },
                { tag: "signed out, link and message", signed_in: false, tab: 3, link: true, message: true,
                  order: ["AccountBanner", "SignInCard", "RechargeLinkDialog", "AccountPageNotice"] },
                { tag: "signed out, billing, link", signed_in: false, tab: 4, link: true,
                  order: ["SignInCard", "RechargeLinkDialog"] },
                { tag: "hosted, account", signed_in: true, tab: 3, order: account_view },
                { tag: "personal key, account", signed_in: true, tab: 3, managed: false, order: personal_view },
                { tag: "hosted, account, message", signed_in: true, tab: 3, message: true,
                  order: account_view.concat(["AccountPageNotice"]) },
                { tag: "personal key, account, link and message", signed_in: true, tab: 3, managed: false,
                  link: true, message: true, order: personal_view.concat(["RechargeLinkDialog", "AccountPageNotice"]) },
                { tag: "hosted, billing", signed_in: true, tab: 4, order: billing_view },
                { tag: "personal key, billing, link", signed_in: true, tab: 4, managed: false, link: true,
                  order: billing_view.concat(["RechargeLinkDialog"]) },
                { tag: "hosted, billing, meter, message", signed_in: true, tab: 4, meter: true, message: true,
                  order: ["BillingOverviewHeader", "BillingOverviewPanel", "BillingSplitNote", "BillingOverviewNotice",
                          "RecentUsageHeader", "RecentUsageEmptyNote", "UsageList", "RecentTransactionsHeader",
                          "RecentTransactionsEmptyNote", "TransactionList", "AccountPageNotice"] },
            ]
        }
        function test_sections(data) {
            apply(data)
            compare(sections(), data.order)
            // Stacked without gaps from the top, each at x 28 and as wide as the column allows.
            const column = find("AccountPageColumn")
            let y = 0
            for (let i = 0; i < column.children.length; ++i) {
                const slot = column.children[i]
                if (!slot.item)
                    continue
                compare(slot.y, y, slot.item.objectName)
                compare(slot.x, 28)
                compare(slot.item.width, page().content_width - 56)
                y += slot.section_height
            }
            compare(find("AccountPageView").contentHeight, Math.max(page().height, y + 24))
        }

        function test_sections_follow_the_state() {
            apply({ signed_in: false, tab: 3 })
            const banner = find("AccountBanner")
            MainWindow.signed_in = true
            compare(sections(), account_view)
            verify(find("AccountBanner") === banner, "the banner changes in place")
            MainWindow.managed_mode = false
            compare(sections(), personal_view)
            MainWindow.signed_in = false
            compare(sections(), ["AccountBanner", "SignInCard"])
        }

        function test_switching_tabs_keeps_the_page() {
            apply({ signed_in: true, tab: 3 })
            const first = page()
            const card = find("TopUpCard")
            MainWindow.settings_tab = 4
            verify(page() === first)
            compare(sections(), billing_view)
            MainWindow.settings_tab = 3
            verify(page() === first)
            compare(sections(), account_view)
            verify(find("TopUpCard") !== card, "a section comes back as a new instance")
        }

        // ---- Texts ----

        function test_banner() {
            Harness.install_stand_in_translator("T")
            Harness.set_translator_enabled(true)
            apply({ signed_in: false })
            const title = find("AccountBannerTitle")
            const description = find("AccountBannerDescription")
            compare(title.text, "尚未登录")
            verify(description.text.length > 0)
            compare(find("AccountBanner").height, 80)
            compare(find("AccountBannerDisc").y, 18)
            MainWindow.english_ui = true
            compare(title.text, "Not signed in")
            MainWindow.signed_in = true
            MainWindow.account_name = "王小明的一个非常非常非常非常非常非常非常非常非常非常非常非常非常非常非常非常长的名字"
            MainWindow.sign_in_methods_text = "Google · 手机号"
            compare(title.text, MainWindow.account_name)
            compare(description.text, "T(Google · 手机号)→en")
            verify(findChild(title, "AppTextLabel").truncated, "a long name stays on one line")
            // Three lines of summary grow the banner and keep the disc centred.
            MainWindow.english_ui = false
            Harness.set_translator_enabled(false)
            MainWindow.sign_in_methods_text = "Google · 手机号\n第二行\n第三行"
            const banner = find("AccountBanner")
            compare(banner.height, description.height + 56)
            verify(banner.height > 80)
            compare(find("AccountBannerDisc").y, (banner.height - 44) / 2)
        }

        function test_card_texts_follow_the_language() {
            apply({ signed_in: true, managed: false, english: true })
            compare(findChild(find("ServiceKeysCard"), "AccountCardTitle").text, "Services & keys")
            compare(button_of(find("BillingLinkCard")).text, "View bills")
            compare(button_of(find("ServiceModeCard")).text, "Use Zorvel")
            MainWindow.english_ui = false
            compare(button_of(find("ServiceModeCard")).text, "改用 Zorvel")
            compare(findChild(find("SignOutCard"), "AccountCardTitle").text, "退出此账号")
            compare(button_of(find("AccountIdCard")).icon, "copy")
            compare(findChild(find("AccountIdCard"), "AccountCardDescription").text, "acct_42")
        }

        // After a failed update the balance, on both tabs, says its figures are the last fetched.
        function test_stale_figures_are_marked_data() {
            return [
                { tag: "account tab", tab: 3, section: "TopUpCard", part: "AccountCardDescription" },
                { tag: "billing tab", tab: 4, section: "BillingOverviewPanel", part: "BillingBalanceDetail" },
                { tag: "billing tab, English", tab: 4, english: true, section: "BillingOverviewPanel",
                  part: "BillingBalanceDetail" },
            ]
        }
        function test_stale_figures_are_marked(data) {
            apply({ signed_in: true, tab: data.tab, english: data.english })
            const detail = () => findChild(find(data.section), data.part)
            compare(detail().text, "可用 ¥12.50 · 冻结 ¥0.00")
            const plain = find(data.section).height
            MainWindow.account_figures_stale = true
            compare(detail().text, "可用 ¥12.50 · 冻结 ¥0.00\n"
                    + (data.english ? "Not updated: these are the figures of the last sync." : "未能更新，以上为上次同步的数据"))
            verify(find(data.section).height > plain, "the section makes room for the note")
            MainWindow.account_figures_stale = false
            compare(detail().text, "可用 ¥12.50 · 冻结 ¥0.00")
        }

        // ---- Callbacks ----

        function activate(card, how) {
            const button = button_of(card)
            // Scroll the card into view first.
            const view = find("AccountPageView")
            const bottom = card.mapToItem(view, 0, card.height).y
            if (bottom > view.height)
                view.contentY += bottom - view.height
            if (how === "click") {
                mouseClick(button)
            } else if (how === "accessibility") {
                verify(Harness.accessible_press(findChild(button, "AppButtonBody")))
            } else {
                button.forceActiveFocus()
                verify(button.focused, "the button takes the focus")
                keyClick(how === "space" ? Qt.Key_Space : Qt.Key_Return)
            }
        }

        // The top-up opens the browser outside the window and the page shows nothing meanwhile:
        // a screen reader hears it, however the button was used, in either language.
        function test_top_up_is_said_data() {
            return [
                { tag: "Chinese", english: false, said: "正在打开浏览器充值…" },
                { tag: "English", english: true, said: "Opening the browser to top up…" },
            ]
        }
        function test_top_up_is_said(data) {
            for (const how of ["click", "space", "accessibility"]) {
                MainWindow.settings_open = true
                apply({ signed_in: true, english: data.english })
                const card = find("TopUpCard")
                verify(card !== null)
                // A text said again in the same turn of the event loop is one message.
                wait(0)
                said.clear()
                activate(card, how)
                compare(said.signalArguments.map(args => args[0]), [data.said], how)
            }
        }

        function test_card_actions_data() {
            return [
                { tag: "sign in", state: { signed_in: false }, card: "SignInCard", calls: ["fetch_login_methods"],
                  at_call: { login_dialog_mode: 0, login_dialog_open: true } },
                { tag: "link Google", state: { signed_in: true }, card: "GoogleMethodCard", calls: ["google_bind"] },
                { tag: "link phone", state: { signed_in: true }, card: "PhoneMethodCard", calls: ["bind_phone"] },
                { tag: "top up", state: { signed_in: true }, card: "TopUpCard",
                  calls: ["refresh_account_state", "sync_account_billing"] },
                { tag: "hosted to personal key", state: { signed_in: true }, card: "ServiceModeCard",
                  calls: ["service_mode_selected"], args: [false] },
                { tag: "personal key to hosted", state: { signed_in: true, managed: false }, card: "ServiceModeCard",
                  calls: ["service_mode_selected"], args: [true] },
                { tag: "billing", state: { signed_in: true }, card: "BillingLinkCard", calls: ["sync_account_billing"],
                  at_call: { settings_tab: 4, settings_open: true } },
                { tag: "service keys", state: { signed_in: true, managed: false }, card: "ServiceKeysCard", calls: [],
                  after: { settings_tab: 0, settings_open: true } },
                { tag: "copy", state: { signed_in: true }, card: "AccountIdCard", calls: ["copy_text"], args: ["acct_42"] },
                { tag: "copy empty", state: { signed_in: true, account_id: "" }, card: "AccountIdCard",
                  calls: ["copy_text"], args: [""] },
                { tag: "sign out", state: { signed_in: true }, card: "SignOutCard", calls: ["sign_out"] },
            ]
        }
        function test_card_actions(data) {
            for (const how of ["click", "space", "return", "accessibility"]) {
                MainWindow.settings_open = true
                MainWindow.login_dialog_mode = 2
                MainWindow.login_dialog_open = false
                apply(data.state)
                const card = find(data.card)
                verify(card !== null, data.card)
                Harness.clear()
                activate(card, how)
                compare(Harness.names(), data.calls, how)
                if (data.args)
                    compare(Harness.last(data.calls[0]).args, data.args, how)
                if (data.at_call) {
                    const state = Harness.last(data.calls[data.calls.length - 1]).state
                    for (const key in data.at_call)
                        compare(state[key], data.at_call[key], how + " " + key)
                }
                if (data.after) {
                    for (const key in data.after)
                        compare(MainWindow[key], data.after[key], how + " " + key)
                }
            }
        }

        function test_open_billing_syncs_only_while_signed_in() {
            apply({ signed_in: true })
            MainWindow.settings_open = false
            MainWindow.signed_in = false
            page().open_billing()
            compare(MainWindow.settings_tab, 4)
            verify(MainWindow.settings_open)
            compare(Harness.count("sync_account_billing"), 0)
        }

        // ---- Busy ----

        function test_busy_data() {
            return [
                { tag: "Google sign-in", busy: "login" },
                { tag: "Google binding", busy: "bind" },
                { tag: "SMS", busy: "sms" },
                { tag: "meeting session", session: "meeting", only: ["ServiceModeCard"] },
                { tag: "venue session", session: "venue", only: ["ServiceModeCard"] },
            ]
        }
        function test_busy(data) {
            const dimmed = ["SignInCard", "GoogleMethodCard", "PhoneMethodCard", "TopUpCard", "ServiceModeCard",
                            "SignOutCard"]
            const live = ["BillingLinkCard", "ServiceKeysCard", "AccountIdCard"]
            for (const signed_in of [false, true]) {
                apply({ signed_in: signed_in, managed: false, busy: data.busy, session: data.session })
                for (const name of dimmed.concat(live)) {
                    const card = find(name)
                    if (card === null)
                        continue
                    const off = dimmed.indexOf(name) >= 0 && (!data.only || data.only.indexOf(name) >= 0)
                    const button = button_of(card)
                    compare(button.enabled, !off, name)
                    compare(button.opacity, off ? 0.45 : 1, name)
                    Harness.clear()
                    mouseClick(button)
                    Harness.accessible_press(findChild(button, "AppButtonBody"))
                    if (off) {
                        compare(Harness.names(), [], name)
                    } else if (name !== "ServiceKeysCard" && name !== "BillingLinkCard") {
                        verify(Harness.names().length > 0, name)
                    }
                    if (MainWindow.settings_tab !== 3)
                        apply({ signed_in: signed_in, managed: false, busy: data.busy, session: data.session })
                }
            }
        }

        function test_service_mode_description_during_a_session() {
            apply({ signed_in: true, session: "venue" })
            compare(findChild(find("ServiceModeCard"), "AccountCardDescription").text, "翻译进行中，请停止后再切换服务方式")
            compare(findChild(find("ServiceModeCard"), "AccountCardTitle").text, "Zorvel 按量服务")
        }

        // ---- Geometry ----

        function test_card_geometry_data() {
            return [
                { tag: "empty", description: "", lines: 0 },
                { tag: "one line", description: "One line", lines: 1 },
                { tag: "three lines", description: "One\nTwo\nThree", lines: 3 },
            ]
        }
        function test_card_geometry(data) {
            for (const divider of [false, true]) {
                const card = createTemporaryObject(card_component, root, { description: data.description,
                                                                           show_divider: divider })
                const d = divider ? 1 : 0
                const text = findChild(card, "AccountCardDescription")
                const expected = data.lines === 0 ? 54 + d : Math.max(text.implicitHeight + 23, 30) + 24 + d
                compare(card.height, expected)
                if (data.lines > 0)
                    compare(text.implicitHeight, data.lines * 18)
                compare(text.visible, data.lines > 0)
                const button = button_of(card)
                compare(button.y, (expected - d - 30) / 2)
                compare(button.x, 400 - 96)
                compare(findChild(card, "AccountCardTitle").width, 400 - 112)
                compare(findChild(card, "AccountCardDivider").visible, divider)
            }
        }

        function test_linked_cards_narrow_and_turn_ghost() {
            apply({ signed_in: true })
            for (const name of ["GoogleMethodCard", "PhoneMethodCard"]) {
                const card = find(name)
                const button = button_of(card)
                compare(button.width, 96)
                compare(button.variant, "secondary")
                const x = button.x
                if (name === "GoogleMethodCard")
                    MainWindow.google_linked = true
                else
                    MainWindow.phone_linked = true
                verify(find(name) === card, "the card changes in place")
                compare(button.width, 76)
                compare(button.x, x + 20)
                compare(button.variant, "ghost")
                compare(button.text, "已绑定")
                verify(!button.enabled)
                compare(findChild(card, "AccountCardTitle").width, card.width - 92)
            }
        }

        // ---- Scrolling ----

        function test_own_scroll_bar_when_the_content_overflows() {
            apply({ signed_in: true, tab: 3 })
            const view = find("AccountPageView")
            const needed = find("AccountPageColumn").height + 24
            // Exactly as tall: no bar, full width.
            host.height = needed
            tryVerify(() => !page().content_overflows)
            compare(page().content_width, host.width)
            compare(find("AccountPageScrollHost").page_bar, null)
            // One pixel taller than the page.
            host.height = needed - 1
            tryVerify(() => page().content_overflows)
            compare(page().content_width, host.width - 15)
            compare(find("TopUpCard").width, host.width - 15 - 56)
            const bar = find("AccountPageScrollHost").page_bar
            verify(bar !== null)
            compare(bar.x + find("AccountPageScrollHost").x, host.width - 15)
            verify(!find("ToolkitScrollBar").visible)
            // A taller overflow to move: the wheel and the bar move one offset.
            host.height = 300
            mouseWheel(view, 100, 100, 0, -120)
            tryVerify(() => view.contentY > 0)
            compare(bar.viewport_y, -view.contentY)
            bar.scroll_to(-10)
            compare(view.contentY, 10)
        }

        function test_a_page_laid_out_from_nothing_settles() {
            for (const english of [false, true]) {
                for (const signed_in of [false, true]) {
                    apply({ english: english, signed_in: signed_in })
                    host.width = 0
                    host.height = 0
                    host.width = 640
                    host.height = 600
                    tryCompare(page(), "content_overflows", page().scroll_bar_needed)
                    compare(page().content_width, page().content_overflows ? 625 : 640)
                }
            }
        }

        // The cards' buttons say what they act on: "绑定 Google 账号", not "绑定" twice; "复制账号 ID".
        function test_buttons_say_what_they_act_on_data() {
            return [
                { tag: "unlinked", state: { signed_in: true },
                  names: ["绑定 Google 账号", "绑定手机号码", "复制账号 ID"] },
                { tag: "linked, English", state: { signed_in: true, english: true, google_linked: true, phone_linked: true },
                  names: ["Google account linked", "Phone number linked", "Copy account ID"] },
            ]
        }
        function test_buttons_say_what_they_act_on(data) {
            apply(data.state)
            const cards = ["GoogleMethodCard", "PhoneMethodCard", "AccountIdCard"]
            for (let i = 0; i < cards.length; ++i) {
                const button = button_of(find(cards[i]))
                const node = Harness.accessible_nodes(findChild(button, "AppButtonBody"))[0]
                compare(node.name, data.names[i], cards[i])
            }
        }

        // "查看账单" takes its page away: the focus goes to the tab now shown, selected, so a screen
        // reader says that the page changed (not "关闭设置").
        function test_view_bills_puts_the_focus_on_the_billing_tab() {
            apply({ signed_in: true })
            MainWindow.settings_open = false
            const window = createTemporaryObject(main_window, root)
            window.show()
            window.requestActivate()
            tryVerify(() => window.active, 5000)
            MainWindow.settings_open = true
            const card = () => findChild(window.contentItem, "BillingLinkCard")
            tryVerify(() => card() !== null)
            const button = button_of(card())
            for (let i = 0; i < 60 && !button.focused; ++i)
                keyClick(Qt.Key_Tab)
            verify(button.focused, "Tab reaches 查看账单")
            keyClick(Qt.Key_Space)
            compare(MainWindow.settings_tab, 4)
            const tab = findChild(window.contentItem, "SettingsTab4")
            tryVerify(() => tab.focused, 1000, "the focus is on the billing tab, not " + window.activeFocusItem)
            wait(0)
            verify(tab.focused)
            const node = Harness.accessible_nodes(findChild(tab, "NavIconBackground"))[0]
            verify(node.focused && node.selected, "the tab says it is focused and selected")
            compare(node.name, "用量与账单")
        }

        function test_the_settings_window_shows_the_page_data() {
            return [
                { tag: "signed out", signed_in: false },
                { tag: "signed out, English", signed_in: false, english: true },
                { tag: "signed in, English", signed_in: true, english: true },
            ]
        }
        function test_the_settings_window_shows_the_page(data) {
            apply(data)
            MainWindow.settings_open = false
            const window = createTemporaryObject(main_window, root)
            window.show()
            MainWindow.settings_open = true
            const shown = findChild(window.contentItem, "AccountPage")
            verify(shown !== null)
            tryCompare(shown, "content_overflows", shown.scroll_bar_needed)
            verify(shown.width > 0 && shown.height > 0)
        }

        function test_standard_bar_before_start_up() {
            apply({ signed_in: true, tab: 3, startup: false })
            host.height = 300
            tryVerify(() => page().content_overflows)
            wait(0)
            compare(find("AccountPageScrollHost").page_bar, null)
            compare(page().content_width, host.width)
            const toolkit = find("ToolkitScrollBar")
            compare(toolkit.policy, 0 /* AsNeeded */)
        }
    }
}
