#include "zorvel/audio/capture_host_client.hpp"

#include "zorvel/audio/controller.hpp"
#include "zorvel/audio/device_lists.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/utf8.hpp"
#include "zorvel/platform/process.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

namespace zorvel::audio {

namespace fs = std::filesystem;

std::string_view capture_notice_text(CaptureNotice notice) noexcept {
  return notice == CaptureNotice::Failed ? kCaptureFailedNotice : kCaptureInterruptedNotice;
}

// --- locating the host --------------------------------------------------------------------------

fs::path capture_helper_path_from(const std::optional<std::string>& environment_value,
                                  const std::optional<fs::path>& program_path) {
  if (environment_value) return fs::path(*environment_value);
  if (!program_path || !program_path->has_parent_path()) return {};
  const fs::path folder = program_path->parent_path();
  const fs::path beside = folder / kCaptureHostFileName;
  std::error_code ec;
  if (fs::exists(beside, ec)) return beside;
  if (folder.filename() == "deps" && folder.has_parent_path()) {
    const fs::path above = folder.parent_path() / kCaptureHostFileName;
    if (fs::exists(above, ec)) return above;
  }
  return beside;
}

fs::path capture_helper_path() {
  std::optional<std::string> env;
  if (const char* value = std::getenv("ZORVEL_AUDIO_HOST"); value != nullptr) env = value;
  std::optional<fs::path> program;
  std::error_code ec;
  if (fs::path self = fs::read_symlink("/proc/self/exe", ec); !ec) program = std::move(self);
  return capture_helper_path_from(env, program);
}

// --- process list -------------------------------------------------------------------------------

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One element of the list, or nothing when it is not a usable row: a required field missing or
// of the wrong type, an id that is not "pid:" + a positive process id, a start time that is not
// an unsigned number or is 0 (the host refuses both in a capture request), or, in a list that
// had bytes outside UTF-8, a text that held them.
std::optional<ProcessRow> read_process_row(const nlohmann::json& item, bool repaired) {
  if (!item.is_object()) return std::nullopt;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return std::nullopt;
    const auto& value = it->get_ref<const std::string&>();
    if (repaired && value.find(kReplacementCharacter) != std::string::npos) return std::nullopt;
    return value;
  };
  auto id = text("id");
  auto label = text("label");
  auto exe = text("exe");
  const auto active = item.find("active");
  if (!id || !label || !exe || active == item.end() || !active->is_boolean()) return std::nullopt;
  const auto pid = parse_process_row_id(*id);
  if (!pid || *pid <= 0) return std::nullopt;
  ProcessRow row;
  row.id = std::move(*id);
  row.label = std::move(*label);
  row.exe = std::move(*exe);
  row.active = active->get<bool>();
  if (auto it = item.find("start_time"); it != item.end() && !it->is_null()) {
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0) return std::nullopt;
    row.start_time = it->get<std::uint64_t>();
  }
  return row;
}

}  // namespace

std::expected<std::vector<ProcessRow>, std::string> parse_process_rows(std::string_view json) {
  // A list with bytes outside UTF-8 is read with each bad part replaced by U+FFFD, so one odd
  // process does not cost the whole list; only the rows that held such bytes are left out.
  const bool repaired = !base::is_valid_utf8(json);
  const std::string repaired_text = repaired ? base::utf8_lossy(json) : std::string();
  try {
    const auto document = nlohmann::json::parse(repaired ? std::string_view(repaired_text) : json);
    if (!document.is_array()) return std::unexpected(std::string("audio process list is not a JSON array"));
    std::vector<ProcessRow> rows;
    rows.reserve(document.size());
    for (const auto& item : document) {
      if (auto row = read_process_row(item, repaired)) rows.push_back(std::move(*row));
    }
    return rows;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

namespace {

std::expected<std::uint64_t, std::string> file_length(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(platform::context_error("audio process list output", errno));
  return static_cast<std::uint64_t>(st.st_size);
}

// Fails the list run: the child is killed and reaped before the error is returned.
std::unexpected<std::string> fail_after_kill(platform::ChildProcess& child, std::string text) {
  (void)child.kill_and_wait();
  return std::unexpected(std::move(text));
}

}  // namespace

std::expected<ListenSourceOptions, std::string> list_audio_processes(const fs::path& host, std::int32_t own_pid,
                                                                     bool meeting_bus_available,
                                                                     const base::Clock& clock) {
  auto file = platform::anonymous_temporary_file();
  if (!file) return std::unexpected(file.error());
  const std::string argument = "--list";
  auto child = platform::spawn_process(host, std::span<const std::string>(&argument, 1),
                                       platform::SpawnOutput::to(file->get()), platform::SpawnOutput::discard());
  if (!child) return std::unexpected(child.error());
  const auto started = clock.now();

  platform::ExitStatus status;
  for (;;) {
    auto waited = child->try_wait();
    if (!waited) return fail_after_kill(*child, fmt::format("audio process list wait: {}", waited.error()));
    if (*waited) {
      status = **waited;
      break;
    }
    auto length = file_length(file->get());
    if (!length) return fail_after_kill(*child, length.error());
    if (*length > kProcessListLimit) return fail_after_kill(*child, "audio process list exceeds size limit");
    if (clock.now() - started >= std::chrono::seconds(5)) {
      return fail_after_kill(*child, "audio process list timed out");
    }
    base::sleep_for_blocking(clock, std::chrono::milliseconds(10));
  }
  if (!status.success()) {
    return std::unexpected(fmt::format("audio process list exited {}", platform::exit_status_text(status)));
  }

  std::string bytes(kProcessListLimit + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::pread(file->get(), bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::context_error("audio process list read", errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled == bytes.size()) return std::unexpected(std::string("audio process list exceeds size limit"));
  bytes.resize(filled);

  auto rows = parse_process_rows(bytes);
  if (!rows) return std::unexpected(rows.error());
  return listen_source_options(*rows, own_pid, meeting_bus_available);
}

std::expected<ListenSourceOptions, std::string> list_audio_processes(const fs::path& host, std::int32_t own_pid) {
  return list_audio_processes(host, own_pid, listen_route_available());
}

// --- capture run --------------------------------------------------------------------------------

std::vector<float> decode_pcm16_bytes(std::span<const std::uint8_t> bytes, PcmCarry& carry) {
  std::vector<float> samples;
  samples.reserve((bytes.size() + 1) / 2);
  std::size_t i = 0;
  auto push = [&](std::uint8_t low, std::uint8_t high) {
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    samples.push_back(static_cast<float>(value) / 32768.0f);
  };
  if (carry.has_byte && !bytes.empty()) {
    push(carry.byte, bytes[0]);
    carry.has_byte = false;
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) push(bytes[i], bytes[i + 1]);
  if (i < bytes.size()) {
    carry.has_byte = true;
    carry.byte = bytes[i];
  }
  return samples;
}

std::optional<std::uint32_t> announced_sample_rate(std::string_view line) {
  static constexpr std::string_view key = "\"sampleRate\":";
  const auto at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(at + key.size());
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits, value);
  if (ec != std::errc{} || end != rest.data() + digits) return std::nullopt;
  return value;
}

namespace {

// A read that retries on EINTR: bytes read, 0 at the end, -1 on error.
ssize_t read_some(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace

void report_capture_interruption(const CaptureContext& context, CaptureNotice notice) {
  if (context.report && notice == CaptureNotice::Failed) context.report->failed.store(true);
  context.interrupted->store(true);
  if (context.links.stop_listen_if_current) {
    context.links.stop_listen_if_current(*context.request_counter, context.request_number);
  }
  if (context.links.post_notice && !context.report) context.links.post_notice(notice, context.request_number);
}

const std::vector<std::string_view>& HelperEventLines::push(std::string_view bytes) {
  pending_.erase(0, open_at_);
  open_at_ = 0;
  spans_.clear();
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!dropping_ && pending_.size() - open_at_ + piece.size() > kHelperEventLineLimit) {
      dropping_ = true;
      pending_.resize(open_at_);
    }
    if (!dropping_) pending_.append(piece);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
    if (dropping_) {
      dropping_ = false;
      continue;
    }
    std::size_t length = pending_.size() - open_at_;
    if (length > 0 && pending_.back() == '\r') --length;
    spans_.emplace_back(open_at_, length);
    open_at_ = pending_.size();
  }
  lines_.clear();
  for (const auto& [at, length] : spans_) lines_.emplace_back(pending_.data() + at, length);
  return lines_;
}

HelperEventLine read_helper_event_line(std::string_view line) {
  HelperEventLine event;
  event.utf8 = base::is_valid_utf8(line);
  if (!event.utf8) return event;
  event.error = line.find("\"event\":\"error\"") != std::string_view::npos;
  event.sample_rate = announced_sample_rate(line);
  if (line.find("\"event\":\"stalled\"") != std::string_view::npos) event.delivering = false;
  if (line.find("\"event\":\"delivering\"") != std::string_view::npos) event.delivering = true;
  return event;
}

void read_helper_events(platform::FileDescriptor fd, const CaptureContext& context,
                        const std::shared_ptr<std::atomic<std::uint32_t>>& rate) {
  struct EndMark {
    HostReport* report;
    ~EndMark() {
      if (report) report->events_ended.store(true);
    }
  } end_mark{context.report.get()};
  HelperEventLines lines;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read_some(fd.get(), buffer, sizeof buffer);
    if (n <= 0) return;
    for (const std::string_view line : lines.push(std::string_view(buffer, static_cast<std::size_t>(n)))) {
      const HelperEventLine event = read_helper_event_line(line);
      if (!event.utf8) return;
      if (!context.current()) return;
      if (event.error) report_capture_interruption(context, CaptureNotice::Failed);
      if (event.sample_rate) {
        rate->store(*event.sample_rate);
        if (context.report) context.report->announced.store(true);
      }
      if (event.delivering && context.report) {
        context.report->delivery.store(*event.delivering ? HostDelivery::Delivering : HostDelivery::Stalled);
      }
    }
  }
}

void read_helper_pcm(platform::FileDescriptor fd, const CaptureContext& context,
                     const std::shared_ptr<std::atomic<std::uint32_t>>& rate, std::uint8_t source_tag) {
  PcmCarry carry;
  std::uint64_t dropped = 0;
  std::uint8_t buffer[4096];
  // Counted as a capture of the sound server while it reads.
  struct Counted {
    std::shared_ptr<SoundServerCell> cell;
    explicit Counted(std::shared_ptr<SoundServerCell> c) : cell(std::move(c)) {
      if (cell) cell->other_capture_begins();
    }
    ~Counted() {
      if (cell) cell->other_capture_ends();
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
  } counted(context.deliveries);
  for (;;) {
    const ssize_t n = read_some(fd.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    if (!context.current()) break;
    if (context.report) context.report->pcm_reads.fetch_add(1);
    auto samples = decode_pcm16_bytes(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)), carry);
    if (samples.empty()) continue;
    if (counted.cell && std::ranges::any_of(samples, [](float s) { return s != 0.0f; })) {
      counted.cell->capture_frames().fetch_add(samples.size(), std::memory_order_relaxed);
    }
    ListenBlock block;
    block.samples = std::move(samples);
    block.channels = 1;
    block.source_tag = source_tag;
    block.sample_rate = std::max<std::uint32_t>(rate->load(), 1);
    const ListenSendResult result =
        context.links.sender
            ? context.links.sender->try_send(std::move(block), std::nullopt, context.request_counter.get(),
                                             context.request_number)
            : ListenSendResult::Closed;
    if (result == ListenSendResult::Full) {
      ++dropped;
      if (base::is_power_of_two(dropped)) base::diag_err("ZORVEL_TAP capture_queue_dropped_chunks={}", dropped);
    }
  }
  if (!context.current()) return;
  if (context.report) {
    context.report->ended.store(true);
  } else {
    report_capture_interruption(context, CaptureNotice::Interrupted);
  }
}

bool CaptureHostChild::pcm_waiting() const noexcept {
  int bytes = 0;
  return pcm_watch_.valid() && ::ioctl(pcm_watch_.get(), FIONREAD, &bytes) == 0 && bytes > 0;
}

std::optional<platform::ExitStatus> CaptureHostChild::stop() {
  if (!child_.running()) return std::nullopt;
  const pid_t pid = child_.pid();
  auto status = child_.kill_and_wait();
  if (!status) {
    base::diag_err("ZORVEL_TAP_CHILD reaped pid={} status=Err({})", pid, status.error());
    return std::nullopt;
  }
  base::diag_err("ZORVEL_TAP_CHILD reaped pid={} status=Ok({})", pid, platform::exit_status_text(*status));
  return *status;
}

std::expected<std::vector<std::string>, std::string> capture_host_arguments(const ListenSource& source,
                                                                            std::int32_t own_pid) {
  std::vector<std::string> args;
  if (std::holds_alternative<ListenSourceSystem>(source)) {
    args = {"--target", "system", "--exclude-pids", std::to_string(own_pid)};
  } else if (const auto* app = std::get_if<ListenSourceApp>(&source)) {
    if (!app->start_time) return std::unexpected(std::string("Windows process identity is missing; refresh the list"));
    args = {"--target",       fmt::format("pid:{}", app->pid),
            "--exclude-pids", std::to_string(own_pid),
            "--expected-exe", app->exe,
            "--expected-start", std::to_string(*app->start_time)};
  } else {
    return std::unexpected(fmt::format("capture host cannot capture source {}", listen_source_key(source)));
  }
  return args;
}

std::expected<CaptureHostChild, std::string> start_capture_host(const fs::path& host, const ListenSource& source,
                                                                std::int32_t own_pid, CaptureContext context) {
  auto args = capture_host_arguments(source, own_pid);
  if (!args) return std::unexpected(args.error());
  const std::uint8_t tag = std::holds_alternative<ListenSourceSystem>(source) ? 3 : 2;

  auto child = platform::spawn_process(host, *args, platform::SpawnOutput::pipe(), platform::SpawnOutput::pipe());
  if (!child) return std::unexpected(child.error());
  auto rate = std::make_shared<std::atomic<std::uint32_t>>(48000);
  platform::FileDescriptor pcm_watch;
  if (child->stdout_pipe().valid()) {
    pcm_watch = platform::FileDescriptor(::fcntl(child->stdout_pipe().get(), F_DUPFD_CLOEXEC, 0));
  }

  try {
    if (child->stderr_pipe().valid()) {
      std::thread(
          [fd = std::move(child->stderr_pipe()), context, rate]() mutable { read_helper_events(std::move(fd), context, rate); })
          .detach();
    }
    if (child->stdout_pipe().valid()) {
      std::thread([fd = std::move(child->stdout_pipe()), context, rate, tag]() mutable {
        read_helper_pcm(std::move(fd), context, rate, tag);
      }).detach();
    }
  } catch (const std::system_error& e) {
    // A reader that cannot run would leave the capture silent: report the start as failed.
    (void)child->kill_and_wait();
    return std::unexpected(fmt::format("capture helper reader: {}", e.what()));
  }

  auto state = child->try_wait();
  if (!state) {
    (void)child->kill_and_wait();
    return std::unexpected(fmt::format("capture helper startup wait: {}", state.error()));
  }
  if (*state) {
    return std::unexpected(
        fmt::format("capture helper exited during startup: {}", platform::exit_status_text(**state)));
  }
  return CaptureHostChild(std::move(*child), std::move(pcm_watch));
}

}  // namespace zorvel::audio
