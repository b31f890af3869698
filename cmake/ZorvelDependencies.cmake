# Every outside library comes from Debian 12 packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS url)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
find_package(cubeb REQUIRED)  # target cubeb::cubeb
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
find_package(X11 REQUIRED)
pkg_check_modules(SOXR IMPORTED_TARGET soxr)

if(ZORVEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ZORVEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(ZORVEL_BUILD_UI)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick QuickTest)
  # AUTOMOC is switched on per target by the Qt parts (libs/ui, apps/zorvel).
  # Qt's `emit`, `signals` and `slots` macros would rewrite Boost.Asio's cancellation signals
  # (`signal.emit(...)`) and every variable named `slots`: Qt code spells them Q_EMIT, Q_SIGNALS
  # and Q_SLOTS.
  add_compile_definitions(QT_NO_KEYWORDS)
endif()

# Boost.Asio and Beast are header-only; coroutines need nothing extra with C++20 and later.
add_library(zorvel_boost_asio INTERFACE)
target_link_libraries(zorvel_boost_asio INTERFACE Boost::headers Threads::Threads)
# Asio allocates a coroutine's frame in its class's operator new with std::aligned_alloc and gives
# it back with std::free in its operator delete. Once both are inlined (Release), g++ 12 pairs the
# operator delete with aligned_alloc instead of with the class's operator new and warns, falsely,
# -Wmismatched-new-delete at the closing brace of a coroutine. Without std::aligned_alloc Asio
# takes the same aligned memory from posix_memalign (Boost.Align) and frees it with std::free as
# before; g++ sees no allocation function to pair, and the warning stays on for our own code.
target_compile_definitions(zorvel_boost_asio INTERFACE
  BOOST_ASIO_NO_DEPRECATED
  BOOST_ASIO_DISABLE_BOOST_COROUTINE
  BOOST_ASIO_DISABLE_STD_ALIGNED_ALLOC)
# ThreadSanitizer does not see standalone fences, and g++ 12 says so (-Wtsan) wherever one is
# compiled in: Asio puts one around every handler it runs. Asio's handler queues are guarded by
# its mutexes, which ThreadSanitizer does see, so in the ThreadSanitizer builds Asio runs handlers
# without the fences; -Wtsan stays on for every other fence.
if(ZORVEL_SANITIZE MATCHES "thread")
  target_compile_definitions(zorvel_boost_asio INTERFACE BOOST_ASIO_DISABLE_FENCED_BLOCK)
endif()
