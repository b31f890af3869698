// The account page and the sign-in dialog of the whole program against the fake hosted service:
// an SMS sign-in started from the page's sign-in card turns the page into the signed-in view, the
// closing notice follows the account messages, and a sign-out returns the page to the signed-out
// view; the billing tab lists the usage and ledger records with their money texts, and a top-up
// whose browser fails shows the recharge-link panel, whose Copy and Open again work.

#include "startup/app_harness.hpp"

#include "account/token_file.hpp"
#include "browser_support.hpp"

#include "zorvel/fakes/hosted_service.hpp"
#include "zorvel/fakes/test_pki.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace zorvel::app {
namespace {

using namespace std::chrono_literals;
using testing::PrivateHome;
using testing::test_startup_options;
using testing::ServerUrl;
using testing::pump_until;
using testing::text;

// The first item called `name` under `item` (itself included), depth first.
QQuickItem* find_item(QQuickItem* item, const QString& name) {
  // Accepting null lets lookups be nested: when the page is not there, find_item(page(), ...)
  // gives null as well, and a polling predicate sees "not yet" instead of crashing.
  if (item == nullptr) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    // The walk follows visual children, so an item is found by where it is drawn, not by which
    // QObject owns it. Hidden items are found too. When a name occurs twice, the earlier branch
    // wins, which is why callers start from a section or the dialog when they look for a shared
    // name such as AccountCardButton.
    if (QQuickItem* found = find_item(child, name)) return found;
  }
  return nullptr;
}

// The "<missing>" marker keeps an absent item apart from one whose text is empty, so a comparison
// with "" fails when the item was not found. An item without a text property reads as "".
std::string item_text(QQuickItem* item) {
  return item ? item->property("text").toString().toStdString() : std::string("<missing>");
}

// The account page as the user sees it: its present sections in column order, each found by name.
class PageView {
 public:
  // Holds a reference, so the window must outlive the view. Nothing is cached: sections and items
  // are looked up again on each call, since the page changes them as the account state or the tab
  // changes.
  explicit PageView(QQuickWindow& window) : window_(window) {}

  QQuickItem* page() const { return find_item(window_.contentItem(), QStringLiteral("AccountPage")); }

  std::vector<std::string> sections() const {
    std::vector<std::string> names;
    QQuickItem* column = find_item(page(), QStringLiteral("AccountPageColumn"));
    if (column == nullptr) return names;
    // The column's children are slots, and a slot's "item" property holds the section it currently
    // shows. A slot with no item is left out, so the result lists the present sections in child
    // order.
    for (QQuickItem* slot : column->childItems()) {
      auto* item = slot->property("item").value<QQuickItem*>();
      if (item != nullptr) names.push_back(item->objectName().toStdString());
    }
    return names;
  }

  // Null means the section is absent, and the tests poll for that to see a notice or panel go
  // away. It is also null while the page or its column does not exist, so make sure the page is
  // open before reading null as "removed".
  QQuickItem* section(const char* name) const {
    QQuickItem* column = find_item(page(), QStringLiteral("AccountPageColumn"));
    if (column == nullptr) return nullptr;
    for (QQuickItem* slot : column->childItems()) {
      auto* item = slot->property("item").value<QQuickItem*>();
      if (item != nullptr && item->objectName() == QLatin1String(name)) return item;
    }
    return nullptr;
  }

  std::string notice() const { return item_text(section("AccountPageNotice")); }

  // Scrolls the page until `item` shows whole, then clicks its middle.
  void click(QQuickItem* item) const {
    // A fatal assertion leaves this helper but not the test that called it: after a null item the
    // test records the failure and runs on. The same holds for type(), start() and
    // open_settings_tab().
    ASSERT_NE(item, nullptr);
    // Items outside the scrolling view, such as the buttons of the sign-in dialog, skip the
    // scrolling and are clicked where they are.
    if (QQuickItem* view = find_item(page(), QStringLiteral("AccountPageView")); view && view->isAncestorOf(item)) {
      const qreal top = item->mapToItem(view, QPointF(0, 0)).y();
      const qreal bottom = top + item->height();
      const qreal y = view->property("contentY").toReal();
      // With a view 400 high and an item from 380 to 440, contentY grows by 40 and the item's
      // bottom meets the view's. If the item sticks out at both ends, the next line overwrites
      // this value and its top is shown instead.
      if (bottom > view->height()) view->setProperty("contentY", y + bottom - view->height());
      if (top < 0) view->setProperty("contentY", y + top);
      // Lets the window handle the scroll before click_item works out the item's scene position,
      // which must be the one after scrolling.
      testing::pump(50ms);
    }
    click_item(window_, item);
  }

  static void click_item(QQuickWindow& window, QQuickItem* item) {
    // sendEvent delivers at once, so the handlers for the press and the release have run when this
    // returns. Several tests rely on that and check a state straight after a click, with no
    // pumping in between.
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, item->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QGuiApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, item->mapToGlobal(at), Qt::LeftButton, {}, {});
    QGuiApplication::sendEvent(&window, &release);
  }

  // Types `typed` into the text area of the input field `field`, key by key.
  void type(QQuickItem* field, const QString& typed) const {
    ASSERT_NE(field, nullptr);
    QQuickItem* area = find_item(field, QStringLiteral("InputFieldText"));
    ASSERT_NE(area, nullptr);
    window_.requestActivate();
    area->forceActiveFocus();
    // The key events below go to the window, which passes them to the item with active focus.
    // Activation may take a few turns of the event loop, and keys sent before it would not reach
    // the field.
    ASSERT_TRUE(pump_until(5s, [&] { return area->hasActiveFocus(); }));
    for (const QChar c : typed) {
      // The key code is 0 and the character travels as the event's text. One event is sent per
      // UTF-16 unit, so a character outside the basic plane would arrive as two halves.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QGuiApplication::sendEvent(&window_, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QGuiApplication::sendEvent(&window_, &release);
    }
  }

 private:
  QQuickWindow& window_;
};

// Reads the text of the item named `part` from the list's rows, top to bottom. A null list gives
// an empty result, so a test can poll the size while the list is still being built. A row lacking
// that part yields "<missing>" and still counts.
std::vector<std::string> row_texts(QQuickItem* list, const char* part) {
  std::vector<std::string> out;
  if (list == nullptr) return out;
  std::vector<QQuickItem*> rows;
  for (QQuickItem* child : list->childItems()) {
    if (child->objectName() == QLatin1String("LedgerRow")) rows.push_back(child);
  }
  // Child order need not be the order on screen, so the rows are sorted by their y position before
  // their texts are compared with an expected order.
  std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
  for (QQuickItem* row : rows) out.push_back(item_text(find_item(row, QString::fromLatin1(part))));
  return out;
}

// The last match in requests() wins, whatever its method. An empty result can mean either no such
// request or one with an empty body.
std::string last_body(const fakes::FakeHostedService& service, std::string_view path) {
  std::string body;
  for (const auto& r : service.requests()) {
    if (r.target == path) body = r.body;
  }
  return body;
}

// Starting the program is left to the test body instead of SetUp, so that a test can first store a
// token, fill the service's records or choose how the browser behaves. The member order below
// matters for both construction and teardown.
class AccountPageE2e : public ::testing::Test {
 protected:
  AccountPageE2e() {
    // Runs after all members are built and before any test calls start(), so the certificates and
    // the settings file are in place when the program comes up.
    pki.trust();
    home.write_settings("onboarding_complete = true\n");
  }

  // Fills app, window, quick and view in that order, each from the one before. Test bodies use the
  // last three without null checks, so start() has to come before any of them.
  void start() {
    auto started = Application::start(test_startup_options());
    ASSERT_TRUE(started) << started.error();
    app = std::move(*started);
    window = &app->window();
    quick = window->quick_window();
    ASSERT_NE(quick, nullptr);
    quick->show();
    view.emplace(*quick);
  }
  void TearDown() override {
    // TearDown also runs when start() failed, and app is null then.
    if (app) {
      EXPECT_TRUE(app->exit());
    }
  }
  void open_settings_tab(int tab) {
    // The tab is chosen before the settings open. The wait needs at least one section, because the
    // page item can exist while its column is still empty. Tests pass 3 for the account tab and 4
    // for the billing tab.
    window->set_settings_tab(tab);
    window->set_settings_open(true);
    ASSERT_TRUE(pump_until(10s, [&] { return view->page() != nullptr && !view->sections().empty(); }));
  }

  // Members are destroyed in reverse order: the view and the program go first, then the service
  // they talk to, then the certificates and the home folder. The service keeps a pointer to pki,
  // and url is built from the service's address, so neither may be moved ahead of what it uses.
  PrivateHome home;
  fakes::TestPki pki{{"localhost"}, {"127.0.0.1"}};
  fakes::FakeHostedService service{{.pki = &pki}};
  ServerUrl url{service.base_url()};
  std::unique_ptr<Application> app;
  ui::MainWindow* window = nullptr;
  QQuickWindow* quick = nullptr;
  std::optional<PageView> view;
};

// Compared as a whole vector, so adding, removing or reordering a section on the signed-in page
// means changing this list. The notice is not in it, because it comes and goes; the test appends
// it at the end.
const std::vector<std::string> kSignedInAccountView = {
    "AccountBanner",    "SignInMethodsHeader", "GoogleMethodCard", "PhoneMethodCard",
    "BalanceHeader",    "TopUpCard",           "ServiceModeHeader", "ServiceModeCard",
    "BillingLinkCard",  "AccountInfoHeader",   "AccountIdCard",     "SignOutCard"};

TEST_F(AccountPageE2e, AnSmsSignInFromTheSignInCardThenASignOut) {
  start();
  open_settings_tab(3);
  // No AccountPageNotice here: a fresh signed-out start has nothing to report.
  EXPECT_EQ(view->sections(), (std::vector<std::string>{"AccountBanner", "SignInCard"}));
  EXPECT_EQ(item_text(find_item(view->section("AccountBanner"), "AccountBannerTitle")), "尚未登录");

  // The page's sign-in card opens the sign-in dialog and asks for the sign-in methods.
  view->click(find_item(view->section("SignInCard"), "AccountCardButton"));
  ASSERT_TRUE(window->get_login_dialog_open());
  EXPECT_EQ(window->get_login_dialog_mode(), 0);
  ASSERT_TRUE(pump_until(20s, [&] { return window->get_sms_login_available(); }));
  // Counted over the whole test so far, so neither the start nor the opening of the page may have
  // asked for the methods before the dialog did.
  EXPECT_EQ(service.count("GET", "/v1/auth/capabilities"), 1u);
  QQuickItem* dialog = nullptr;
  // The assignment inside the predicate leaves `dialog` pointing at the item found by the
  // successful poll, ready for the steps that follow.
  ASSERT_TRUE(pump_until(5s, [&] { return (dialog = find_item(quick->contentItem(), "SignInDialog")) != nullptr; }));

  view->type(find_item(dialog, "PhoneNumberInput"), QStringLiteral("138 0000 0000"));
  // The window keeps the number as typed. The blanks are dropped and +86 is put in front just for
  // the request, as the body checked below shows.
  EXPECT_EQ(text(window->get_phone_number()), "138 0000 0000");
  view->click(find_item(dialog, "SendCodeButton"));
  ASSERT_TRUE(pump_until(20s, [&] { return text(window->get_login_dialog_message()).starts_with("验证码已发送至"); }))
      << text(window->get_login_dialog_message());
  EXPECT_EQ(last_body(service, "/v1/auth/sms/send"), R"({"phone":"+8613800000000"})");

  view->type(find_item(dialog, "SmsCodeField"), QStringLiteral("123456"));
  view->click(find_item(dialog, "SignInSubmitButton"));
  // Both conditions are awaited because the steps after this need the session and a closed dialog.
  ASSERT_TRUE(pump_until(20s, [&] { return window->get_signed_in() && !window->get_login_dialog_open(); }))
      << text(window->get_login_dialog_message());

  // The page is the signed-in account view, and the closing notice says so.
  std::vector<std::string> expected = kSignedInAccountView;
  expected.push_back("AccountPageNotice");
  ASSERT_TRUE(pump_until(5s, [&] { return view->sections() == expected; }));
  EXPECT_EQ(view->notice(), "登录成功");
  EXPECT_EQ(item_text(find_item(view->section("AccountBanner"), "AccountBannerTitle")), "测试用户");
  EXPECT_EQ(item_text(find_item(view->section("AccountIdCard"), "AccountCardDescription")), "user-1");

  // The bills card: the sync's progress line shows at once, and the notice goes when it is done.
  view->click(find_item(view->section("BillingLinkCard"), "AccountCardButton"));
  EXPECT_EQ(window->get_settings_tab(), 4);
  // Checked right after the click, with no pumping: the sync could otherwise finish first and take
  // the line away.
  EXPECT_EQ(view->notice(), "正在同步账户与账单…");
  ASSERT_TRUE(pump_until(20s, [&] { return view->section("AccountPageNotice") == nullptr; })) << view->notice();
  // The count runs from the start of the test, so this also shows that the sign-in itself did not
  // fetch the ledger.
  EXPECT_EQ(service.count("GET", "/v1/ledger"), 1u);

  // Sign-out from the account tab: the signed-out view with "已退出登录".
  window->set_settings_tab(3);
  ASSERT_TRUE(pump_until(5s, [&] { return view->section("SignOutCard") != nullptr; }));
  view->click(find_item(view->section("SignOutCard"), "AccountCardButton"));
  ASSERT_TRUE(pump_until(20s, [&] { return view->notice() == "已退出登录"; })) << view->notice();
  EXPECT_EQ(view->sections(), (std::vector<std::string>{"AccountBanner", "SignInCard", "AccountPageNotice"}));
  EXPECT_EQ(item_text(find_item(view->section("AccountBanner"), "AccountBannerTitle")), "尚未登录");
  EXPECT_EQ(service.count("POST", "/v1/auth/logout"), 1u);

  // Signing in again: the dialog keeps the number, not the code the last sign-in spent.
  view->click(find_item(view->section("SignInCard"), "AccountCardButton"));
  // Looked up again, because the pointer from the first sign-in may refer to an item that went
  // away when the dialog closed.
  ASSERT_TRUE(pump_until(5s, [&] { return (dialog = find_item(quick->contentItem(), "SignInDialog")) != nullptr; }));
  EXPECT_EQ(item_text(find_item(dialog, "SmsCodeField")), "");
  EXPECT_EQ(item_text(find_item(dialog, "PhoneNumberInput")), "138 0000 0000");
}

// A start refused for want of a sign-in says "需要登录" under Start; the sign-in it asked for
// answers it, and the notice goes.
TEST_F(AccountPageE2e, ASignInTakesBackTheRefusedStartsNotice) {
  start();
  window->set_translating(true);
  window->invoke_start_translation();
  // Read without pumping, so the refusal has to be reported within the start call itself. The
  // dialog is then awaited without a click, since the refused start opens it.
  ASSERT_EQ(text(window->get_notice_text()), "需要登录");
  QQuickItem* dialog = nullptr;
  ASSERT_TRUE(pump_until(5s, [&] { return (dialog = find_item(quick->contentItem(), "SignInDialog")) != nullptr; }));
  ASSERT_TRUE(pump_until(20s, [&] { return window->get_sms_login_available(); }));
  view->type(find_item(dialog, "PhoneNumberInput"), QStringLiteral("13800000000"));
  view->click(find_item(dialog, "SendCodeButton"));
  ASSERT_TRUE(pump_until(20s, [&] { return text(window->get_login_dialog_message()).starts_with("验证码已发送至"); }));
  view->type(find_item(dialog, "SmsCodeField"), QStringLiteral("123456"));
  view->click(find_item(dialog, "SignInSubmitButton"));
  ASSERT_TRUE(pump_until(20s, [&] { return window->get_signed_in() && !window->get_login_dialog_open(); }))
      << text(window->get_login_dialog_message());
  // Both texts must already be empty once the dialog has closed; no further wait is granted.
  EXPECT_EQ(text(window->get_notice_text()), "");
  EXPECT_EQ(text(window->get_sms_code()), "");
}

// Refresh on the account page while the service is slow, then down, then back: the button says
// it is refreshing, and a failed refresh marks the balance, at the top of the page, as the last
// figures fetched until a refresh succeeds.
TEST_F(AccountPageE2e, RefreshShowsItsProgressAndMarksStaleFigures) {
  std::filesystem::create_directories(home.settings_folder());
  // The token is saved before start(), so the program finds a stored session and comes up signed
  // in without the dialog. The folder has to exist before the file is written.
  ASSERT_TRUE(AuthTokenFile(home.settings_folder() / "auth.dpapi").save(service.sign_in().refresh_token));
  start();
  // The name comes from the profile, so waiting for it ensures the balance read below is a fetched
  // figure and not a placeholder.
  ASSERT_TRUE(pump_until(20s, [&] { return text(window->get_account_name()) == "测试用户"; }));
  open_settings_tab(3);
  QQuickItem* refresh = find_item(quick->contentItem(), QStringLiteral("SettingsRefreshButton"));
  ASSERT_NE(refresh, nullptr);
  // Finds the card afresh on each call, since switching tabs replaces the sections and a kept
  // pointer could dangle.
  auto balance_detail = [&] {
    return item_text(find_item(view->section("TopUpCard"), "AccountCardDescription"));
  };
  const std::string stale_note = "未能更新，以上为上次同步的数据";
  const std::string fresh = balance_detail();
  // Without this check a balance that was marked from the start would be taken as the fresh text,
  // and the later comparisons would mean little.
  ASSERT_EQ(fresh.find(stale_note), std::string::npos);

  // A slow answer: the button is busy until it comes.
  service.script("GET", "/v1/me", {.status = 200, .body = service.profile().dump(), .delay = 1500ms});
  view->click(refresh);
  EXPECT_EQ(item_text(refresh), "刷新中…");
  EXPECT_FALSE(refresh->isEnabled());
  ASSERT_TRUE(pump_until(20s, [&] { return item_text(refresh) == "刷新"; }));
  EXPECT_TRUE(refresh->isEnabled());
  EXPECT_EQ(balance_detail(), fresh);

  // The service is down: the figures stay, marked, where the balance is shown.
  service.set_down(true);
  view->click(refresh);
  // The wait works because the label changes during the click, as the slow case showed. Were it to
  // change later, the old "刷新" would end the wait before the refresh had begun.
  ASSERT_TRUE(pump_until(30s, [&] { return item_text(refresh) == "刷新"; }));
  EXPECT_NE(view->notice(), "正在同步账户与账单…");
  EXPECT_EQ(balance_detail(), fresh + "\n" + stale_note);
  QQuickItem* list = find_item(view->page(), QStringLiteral("AccountPageView"));
  QQuickItem* card = view->section("TopUpCard");
  // Mapped into the scrolling view, 0 is its upper edge, so the two checks together say that the
  // whole card is visible at the current scroll position.
  const qreal card_top = card->mapToItem(list, QPointF(0, 0)).y();
  EXPECT_GE(card_top, 0);
  EXPECT_LE(card_top + card->height(), list->height()) << "the marked balance is in view";
  window->set_settings_tab(4);
  ASSERT_TRUE(pump_until(5s, [&] { return view->section("BillingOverviewPanel") != nullptr; }));
  EXPECT_EQ(item_text(find_item(view->section("BillingOverviewPanel"), "BillingBalanceDetail")), fresh + "\n" + stale_note);

  // Back up: the next refresh takes the mark away.
  service.set_down(false);
  window->set_settings_tab(3);
  ASSERT_TRUE(pump_until(5s, [&] { return view->section("TopUpCard") != nullptr; }));
  view->click(find_item(quick->contentItem(), QStringLiteral("SettingsRefreshButton")));
  // Waits for the balance text instead of the button's label, since equality with `fresh` proves
  // both that the mark is gone and that the figures are back.
  ASSERT_TRUE(pump_until(20s, [&] { return balance_detail() == fresh; })) << balance_detail();
}

TEST_F(AccountPageE2e, TheBillingTabListsTheRecordsAndTheRechargePanelCopiesAndOpensAgain) {
  testing::FakeBrowser browser;
  browser.set_mode("fail");
  std::filesystem::create_directories(home.settings_folder());
  ASSERT_TRUE(AuthTokenFile(home.settings_folder() / "auth.dpapi").save(service.sign_in().refresh_token));
  // The charges match the price of 20,000 per 60,000 ms: 30,000 ms gives 10,000, 61,000 ms gives
  // 20,333 and 5,000 ms gives 1,667 after rounding. The end is set 60 seconds after the start
  // whatever `ready` is, so a title that used the end time would show 60 seconds.
  auto usage = [](const char* id, const char* direction, std::int64_t started, std::int64_t ready, std::int64_t charged) {
    return nlohmann::json{{"id", id},
                          {"direction", direction},
                          {"state", "done"},
                          {"started_at_ms", started},
                          {"ended_at_ms", started + 60'000},
                          {"ready_ms", ready},
                          {"charged_micro", charged},
                          {"price_micro_per_minute", 20'000},
                          {"price_version", "p1"},
                          {"currency", "CNY"}};
  };
  // Listed newest first, and the page is expected to keep that order.
  service.set_usage(nlohmann::json::array({usage("u-3", "speak", 1'700'000'300'000, 30'000, 10'000),
                                           usage("u-2", "listen", 1'700'000'200'000, 61'000, 20'333),
                                           usage("u-1", "speak", 1'700'000'100'000, 5'000, 1'667)}));
  service.set_ledger(nlohmann::json::array(
      {{{"id", "l-2"}, {"currency", "CNY"}, {"delta_micro", -1'250'000}, {"kind", "usage"}, {"ref_id", "u-2"},
        {"created_at_ms", 1'700'000'400'000}},
       {{"id", "l-1"}, {"currency", "CNY"}, {"delta_micro", 10'000'000}, {"kind", "topup"}, {"ref_id", "pay-1"},
        {"created_at_ms", 1'700'000'000'000}}}));

  start();
  ASSERT_TRUE(pump_until(20s, [&] { return text(window->get_account_name()) == "测试用户"; }));
  open_settings_tab(3);
  view->click(find_item(view->section("BillingLinkCard"), "AccountCardButton"));
  ASSERT_EQ(window->get_settings_tab(), 4);
  ASSERT_TRUE(pump_until(20s, [&] { return row_texts(view->section("UsageList"), "LedgerRowTitle").size() == 3; }));
  EXPECT_EQ(view->sections(),
            (std::vector<std::string>{"BillingOverviewHeader", "BillingOverviewPanel", "BillingSplitNote",
                                      "RecentUsageHeader", "UsageList", "RecentTransactionsHeader", "TransactionList"}));
  EXPECT_EQ(row_texts(view->section("UsageList"), "LedgerRowTitle"),
            (std::vector<std::string>{"会议翻译 · 我说 · 30 秒", "会议翻译 · 我听 · 61 秒", "会议翻译 · 我说 · 5 秒"}));
  // Amounts are millionths shown with six decimals, so 20,333 reads ¥0.020333 and small charges
  // are not rounded away.
  EXPECT_EQ(row_texts(view->section("UsageList"), "LedgerRowAmount"),
            (std::vector<std::string>{"¥0.010000", "¥0.020333", "¥0.001667"}));
  ASSERT_TRUE(pump_until(5s, [&] { return row_texts(view->section("TransactionList"), "LedgerRowTitle").size() == 2; }));
  EXPECT_EQ(row_texts(view->section("TransactionList"), "LedgerRowTitle"),
            (std::vector<std::string>{"翻译用量", "钱包充值"}));
  // The sign is the minus character U+2212, not an ASCII hyphen, and it stands before the currency
  // symbol.
  EXPECT_EQ(row_texts(view->section("TransactionList"), "LedgerRowAmount"),
            (std::vector<std::string>{"−¥1.250000", "¥10.000000"}));
  // 1,700,000,000 seconds is 22:13:20 UTC on that day; the entry was created 400 seconds later,
  // which gives 22:20:00.
  EXPECT_EQ(row_texts(view->section("TransactionList"), "LedgerRowDetail").front(),
            "UTC 2023-11-14 22:20:00 · u-2 · l-2");
  EXPECT_EQ(item_text(find_item(view->section("BillingOverviewPanel"), "BillingBalanceLine")),
            text(window->get_balance_text()));

  // A top-up whose browser cannot be opened shows the link in the panel, before the notice.
  window->set_settings_tab(3);
  ASSERT_TRUE(pump_until(5s, [&] { return view->section("TopUpCard") != nullptr; }));
  view->click(find_item(view->section("TopUpCard"), "AccountCardButton"));
  ASSERT_TRUE(pump_until(20s, [&] { return view->section("RechargeLinkDialog") != nullptr; }));
  const std::string link = text(window->get_browser_link());
  // Just the beginning is compared, because the rest of the intent id comes from the service. The
  // full link is kept for the checks on the field, the browser and the clipboard.
  EXPECT_TRUE(link.starts_with(service.base_url() + "/account/recharge?intent=rch_")) << link;
  ASSERT_TRUE(pump_until(20s, [&] { return view->notice().ends_with("；可复制链接或重试打开"); })) << view->notice();
  const auto order = view->sections();
  // Fatal on purpose: end() - 2 below is invalid for a shorter vector.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()),
            (std::vector<std::string>{"RechargeLinkDialog", "AccountPageNotice"}));
  EXPECT_EQ(item_text(find_item(view->section("RechargeLinkDialog"), "RechargeLinkField")), link);
  // The fake browser records the link even in "fail" mode, so this shows that opening was tried
  // before the panel appeared.
  EXPECT_NE(browser.opened().find(link), std::string::npos);

  // Copy puts the link on the clipboard.
  QGuiApplication::clipboard()->clear();
  view->click(find_item(view->section("RechargeLinkDialog"), "RechargeLinkCopyButton"));
  ASSERT_TRUE(pump_until(5s, [&] { return QGuiApplication::clipboard()->text().toStdString() == link; }))
      << QGuiApplication::clipboard()->text().toStdString();
  EXPECT_EQ(text(window->get_toast_text()), "已复制");

  // With a browser that opens, Open again removes the panel without asking for a new link.
  browser.set_mode("open");
  view->click(find_item(view->section("RechargeLinkDialog"), "RechargeLinkRetryButton"));
  ASSERT_TRUE(pump_until(20s, [&] { return view->section("RechargeLinkDialog") == nullptr; }));
  // The stored link must go as well as the panel.
  EXPECT_TRUE(window->get_browser_link().isEmpty());
  ASSERT_TRUE(pump_until(5s, [&] { return view->notice() == "已重新打开浏览器"; })) << view->notice();
  EXPECT_EQ(service.count("POST", "/v1/auth/recharge-intent"), 1u);
}

}  // namespace
}  // namespace zorvel::app
