#pragma once
// A fake `xdg-open` first on PATH for the life of the object. It records every address it is
// asked to open and, by its mode, plays the browser with curl in the background:
//   follow  (default) fetch the authorization address without following it, open an idle
//           connection to the loopback listener, ask it for /favicon.ico, then follow the
//           redirect to the callback and keep the page it answers ("page"; "favicon" holds the
//           icon request's status)
//   open    exit 0 and do nothing (a browser that never comes back)
//   fail    exit 3
//   slow    take 5 s, then exit 0
//   hang    stay for 30 s (a launcher that runs the browser in the foreground)
//   intruder  as follow, but first another local process asks the listener for the callback
//           with a wrong state and keeps the answer ("intruder")
//   crowded as follow, but first another local process opens 200 connections that each send
//           "GET /zorvel/callback?state=" and nothing more, and holds them open
//   tampered  as follow, with a pair the callback does not know added to the callback address

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace zorvel::app::testing {

// Real-time wait until `done()` holds.
template <typename F>
bool wait_until(std::chrono::milliseconds limit, F done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class FakeBrowser {
 public:
  FakeBrowser() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvel-browser-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    const auto script = dir_ / "xdg-open";
    std::ofstream(script) << R"SH(#!/bin/bash
dir="$(dirname "$0")"
echo "$1" >> "$dir/opened"
mode="$(cat "$dir/mode" 2>/dev/null || echo follow)"
case "$mode" in
  fail) exit 3 ;;
  open) exit 0 ;;
  slow) sleep 5; exit 0 ;;
  hang) sleep 30; exit 0 ;;
esac
(
  location=$(curl -s --cacert "$SSL_CERT_FILE" -o /dev/null -w '%{redirect_url}' "$1")
  origin=$(printf '%s' "$location" | sed -E 's#^(http://127\.0\.0\.1:[0-9]+).*#\1#')
  port=${origin##*:}
  if [ "$mode" = intruder ]; then
    exec 4<>/dev/tcp/127.0.0.1/$port
    printf 'GET /zorvel/callback?state=wrong HTTP/1.1\r\nHost: x\r\n\r\n' >&4
    cat <&4 > "$dir/intruder.part"
    mv "$dir/intruder.part" "$dir/intruder"
    exec 4>&-
  elif [ "$mode" = crowded ]; then
    for i in $(seq 200); do
      exec {fd}<>/dev/tcp/127.0.0.1/$port
      printf 'GET /zorvel/callback?state=' >&$fd
    done
  fi
  exec 3<>/dev/tcp/127.0.0.1/$port
  curl -s -o /dev/null -w '%{http_code}' "$origin/favicon.ico" > "$dir/favicon.part"
  mv "$dir/favicon.part" "$dir/favicon"
  [ "$mode" = tampered ] && location="$location&extra=1"
  curl -s "$location" > "$dir/page.part"
  mv "$dir/page.part" "$dir/page"
  exec 3>&-
) > /dev/null 2>&1 &
exit 0
)SH";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", (dir_.string() + ":" + saved_path_.value_or("/usr/bin:/bin")).c_str(), 1);
  }
  ~FakeBrowser() {
    if (saved_path_) {
      ::setenv("PATH", saved_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  void set_mode(const std::string& mode) { std::ofstream(dir_ / "mode") << mode; }

  // The addresses opened so far, one per line.
  std::string opened() const { return read("opened").value_or(""); }
  // The page the browser was shown, once it arrived (real-time wait).
  std::optional<std::string> page(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return wait_for("page", limit);
  }
  std::optional<std::string> favicon_status(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return wait_for("favicon", limit);
  }
  // What the listener answered the intruder (mode "intruder").
  std::optional<std::string> intruder_answer(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return wait_for("intruder", limit);
  }

 private:
  std::optional<std::string> read(const char* name) const {
    std::ifstream in(dir_ / name);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::optional<std::string> wait_for(const char* name, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (auto text = read(name)) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  std::filesystem::path dir_;
  std::optional<std::string> saved_path_;
};

}  // namespace zorvel::app::testing
