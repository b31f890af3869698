#include "activation_focus.hpp"
#include "masked_text_accessibility.hpp"
#include "item_accessibility.hpp"
#include "zorvel/ui/focus_cues.hpp"
#include "zorvel/ui/main_window.hpp"
#include "zorvel/base/startup_trace.hpp"

#include "screen_fit.hpp"
#include "window_icon.hpp"

#include <algorithm>

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

namespace zorvel::ui {

namespace {

constexpr char kEngineProperty[] = "_zorvel_main_window";

// Applies the interface font: the window's default font family follows ui_font_family.
void apply_font_family(const QString& family) {
  if (family.isEmpty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    return;
  }
  QFont font = QGuiApplication::font();
  if (font.family() == family) return;
  font.setFamilies({family});
  QGuiApplication::setFont(font);
}

// The platform the program was built for: it picks platform texts and actions in the interface.
void set_platform_values(MainWindow& window) {
#ifdef _WIN32
  window.set_is_windows(true);
#else
  window.set_is_windows(false);
#endif
}

// Serves the program icon to the interface as "image://zorvel/logo", drawn at the requested size,
// so the screens show the one drawing of the window icon.
class LogoImageProvider final : public QQuickImageProvider {
 public:
  LogoImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

  QImage requestImage(const QString&, QSize* size, const QSize& requested) override {
    const int side = std::max(requested.width(), requested.height());
    QImage image = draw_window_icon(side > 0 ? side : 256);
    if (size != nullptr) *size = image.size();
    return image;
  }
};

template <typename T>
T* keep_cpp_owned(T* object) {
  if (object != nullptr) QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
  return object;
}

}  // namespace

MainWindow::MainWindow(QObject* parent)
    : QObject(parent),
      palette_(new ThemePalette(this)),
      translator_(new UiTranslator(this)),
      platform_look_(new PlatformLook(this)) {
  create_models();
  install_builtin_handlers();
  set_platform_values(*this);
  // The globals follow the window: the translator's direction is the interface language, the
  // platform look is the Windows look of startup_done.
  translator_->set_to_english(get_english_ui());
  platform_look_->set_reserve_scroll_bar(get_startup_done());
  connect(this, &MainWindow::english_ui_changed, this,
          [this] { translator_->set_to_english(get_english_ui()); });
  connect(this, &MainWindow::startup_done_changed, this,
          [this] { platform_look_->set_reserve_scroll_bar(get_startup_done()); });
  connect(this, &MainWindow::ui_font_family_changed, this,
          [this] { apply_font_family(get_ui_font_family()); });
  // The focus outlines follow the input from the first event on, before any markup asks.
  FocusCues::instance();
}

MainWindow::~MainWindow() {
  // The interface goes first: its bindings still read this object while they are torn down.
  engine_.reset();
}

std::shared_ptr<MainWindow> MainWindow::make() {
  return std::shared_ptr<MainWindow>(new MainWindow());
}

void MainWindow::install_builtin_handlers() {
  // Until the application installs the real extraction, a pasted text is taken as it is.
  // Put into its slot directly: the application's own handler is the first one installed.
  extract_workspace_id_slot_ = [](const QString& text) { return text; };
}

MainWindow* MainWindow::attached_to(QQmlEngine* engine) {
  if (engine == nullptr) return nullptr;
  return qobject_cast<MainWindow*>(engine->property(kEngineProperty).value<QObject*>());
}

void MainWindow::attach_to(QQmlEngine& engine) {
  engine.setProperty(kEngineProperty, QVariant::fromValue<QObject*>(this));
  install_masked_text_accessibility();
  install_item_accessibility();
  // The interface module (its QML files and qmldir) is compiled into the program's resources.
  engine.addImportPath(QStringLiteral("qrc:/"));
  if (engine.imageProvider(QStringLiteral("zorvel")) == nullptr) {
    engine.addImageProvider(QStringLiteral("zorvel"), new LogoImageProvider);
  }
}

MainWindow* MainWindow::create(QQmlEngine* engine, QJSEngine*) {
  MainWindow* window = attached_to(engine);
  if (window == nullptr) {
    qWarning("MainWindow: no window is attached to this QML engine");
  }
  return keep_cpp_owned(window);
}

ThemePalette* ThemePalette::create(QQmlEngine* engine, QJSEngine*) {
  MainWindow* window = MainWindow::attached_to(engine);
  return window ? keep_cpp_owned(&window->global_theme_palette()) : nullptr;
}

PlatformLook* PlatformLook::create(QQmlEngine* engine, QJSEngine*) {
  MainWindow* window = MainWindow::attached_to(engine);
  return window ? keep_cpp_owned(&window->platform_look()) : nullptr;
}

MainWindowHandle MainWindow::as_weak() {
  return MainWindowHandle(weak_from_this(), std::this_thread::get_id());
}

void MainWindow::open_account_settings() {
  set_settings_tab(3);
  set_settings_open(true);
  if (get_signed_in()) invoke_sync_account_billing();
}

void MainWindow::reset_to_defaults() {
  reset_generated();
  install_builtin_handlers();
  set_platform_values(*this);
  palette_->set_dark_mode(false);
  translator_->reset();
  translator_->set_to_english(get_english_ui());
  platform_look_->set_reserve_scroll_bar(get_startup_done());
}

std::expected<void, QString> MainWindow::load_interface() {
  if (engine_) return std::unexpected(QStringLiteral("the interface is already loaded"));
  auto engine = std::make_unique<QQmlApplicationEngine>();
  attach_to(*engine);
  base::startup_mark("QML engine");
  QString load_errors;
  // Collects the warnings of the load only: the text it appends to ends with this function.
  const QMetaObject::Connection collector =
      QObject::connect(engine.get(), &QQmlApplicationEngine::warnings, engine.get(),
                       [&load_errors](const QList<QQmlError>& warnings) {
                         for (const QQmlError& warning : warnings) {
                           load_errors += warning.toString() + QLatin1Char('\n');
                         }
                       });
  engine->load(QUrl(QStringLiteral("qrc:/Zorvel/Ui/Main.qml")));
  base::startup_mark("Main.qml");
  QObject::disconnect(collector);
  const QList<QObject*> roots = engine->rootObjects();
  auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
  if (window == nullptr) {
    return std::unexpected(load_errors.isEmpty() ? QStringLiteral("Main.qml made no window")
                                                 : load_errors.trimmed());
  }
  window->setIcon(window_icon());
  engine_ = std::move(engine);
  quick_window_ = window;
  return {};
}

std::expected<void, QString> run_main_window(MainWindow& window) {
  QQuickWindow* quick = window.quick_window();
  if (quick == nullptr) return std::unexpected(QStringLiteral("the interface is not loaded"));
  // On a screen smaller than the window's own sizes the window fits the screen instead.
  new ScreenFitKeeper(*quick);
  tell_focus_on_activation(*quick);
  quick->show();
  const int status = QCoreApplication::exec();
  quick->hide();
  if (status != 0) return std::unexpected(QStringLiteral("event loop ended with %1").arg(status));
  return {};
}

}  // namespace zorvel::ui
