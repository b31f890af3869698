/*
 * Turns the provider keys into protected TOML on disk and back, and shares one in-memory record of
 * them. Loading reads the raw bytes, unprotects them, checks the UTF-8, parses the TOML and fills
 * the record; saving runs the other way and ends in an atomic file replacement. The table kFields
 * ties the provider index, the TOML key and the record's field together, so its order matters to
 * callers that pass an index. Failures come back as CredentialsError values, and StoredCredentials
 * keeps the outcome of the first load to decide whether later saves may write.
 */
#include "settings/credentials.hpp"

#include "settings/paths.hpp"
#include "settings/toml_emitter.hpp"
#include "settings/toml_schema.hpp"
#include "zorvel/base/atomic_file.hpp"
#include "zorvel/base/diagnostics.hpp"
#include "zorvel/base/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zorvel::app {
namespace {

namespace fs = std::filesystem;

// The stored keys, in the order of the provider index and of the file.
constexpr std::array<std::pair<std::string_view, std::optional<std::string> Credentials::*>, 4> kFields{{
    {"doubao", &Credentials::doubao},
    {"gemini", &Credentials::gemini},
    {"openai", &Credentials::openai},
    {"qwen", &Credentials::qwen},
}};

// Returns the unexpected wrapper itself, so one call serves functions with different success
// types.
std::unexpected<CredentialsError> fail(CredentialsErrorKind kind, std::string message) {
  return std::unexpected(CredentialsError{kind, std::move(message)});
}

// The error number is a parameter because building the message could change errno before it is
// read.
std::unexpected<CredentialsError> io_fail(std::string_view what, const fs::path& path, int error) {
  return fail(CredentialsErrorKind::Io,
              fmt::format("cannot {} {}: {} (os error {})", what, path.string(), std::strerror(error), error));
}

// Offset of the first byte that does not belong to well-formed UTF-8, or npos.
std::size_t invalid_utf8_offset(std::string_view text) {
  // For the bytes 41 C3 28 the loop accepts 41 as one byte, then finds C3 without a continuation
  // byte and returns 1.
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Sequence sequence = base::utf8_sequence(text.substr(i));
    if (!sequence.valid) return i;
    i += sequence.length;
  }
  return std::string_view::npos;
}

// What a TOML value is, named without its content: a value in this file may be a key.
std::string_view kind_name(toml::node_type type) {
  switch (type) {
    case toml::node_type::table: return "map";
    case toml::node_type::array: return "sequence";
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "floating point";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::date: return "date";
    case toml::node_type::time: return "time";
    case toml::node_type::date_time: return "date-time";
    case toml::node_type::none: break;
  }
  return "value";
}

// A key's text; a type error names the value's kind only.
template <std::size_t I>
TomlRead<std::string> read_key_text(const toml::node& node) {
  if (const auto* value = node.as_string()) return value->get();
  // For `qwen = 5` the message says "invalid type: integer, expected a string for key `qwen`",
  // without the 5.
  return std::unexpected(
      toml_error_at(node, fmt::format("invalid type: {}, expected a string for key `{}` in struct Credentials",
                                      kind_name(node.type()), kFields[I].first)));
}

// Expands over the indexes of kFields, so a key added to that table is read and written with no
// change here. The index is a template argument because each field needs its own read function
// that knows the key's name.
template <std::size_t... I>
constexpr auto credentials_record(std::index_sequence<I...>) {
  return toml_record<Credentials>(
      "struct Credentials",
      optional_field(kFields[I].first, kFields[I].second,
                     TomlCodec<std::string>{read_key_text<I>, kTomlText.write})...);
}

constexpr auto kCredentialsRecord = credentials_record(std::make_index_sequence<kFields.size()>());

// Returns the bytes as stored, still protected. `missing` tells an absent file from an existing
// empty one, since both give an empty string.
std::expected<std::string, CredentialsError> read_whole_file(const fs::path& path, bool& missing) {
  missing = false;
  // Non-blocking so that a FIFO planted under the name cannot hang start-up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    // Only "no such file" (the file or its folder) is a missing file; anything else that
    // stops us from examining it makes the file unreadable.
    if (error == ENOENT) {
      missing = true;
      return std::string();
    }
    return io_fail("open", path, error);
  }
  // Closes the descriptor on each return below, the error paths included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Examines the open descriptor and not the path, so the file checked is the one read even if the
  // name is replaced in between.
  if (::fstat(fd, &info) != 0) return io_fail("examine", path, errno);
  if (!S_ISREG(info.st_mode)) {
    return fail(CredentialsErrorKind::Io, fmt::format("cannot read {}: not a regular file", path.string()));
  }
  std::string data;
  std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before any byte arrived, so the same read is tried again.
      if (errno == EINTR) continue;
      return io_fail("read", path, errno);
    }
    if (n == 0) break;
    data.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return data;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<std::string>* credential_field(Credentials& credentials, int provider_index) {
  // The range is checked before the cast, which would turn -1 into a huge index. Index 2 gives the
  // openai field, 4 gives nullptr. The pointer leads into the caller's record and is valid only as
  // long as that record.
  if (provider_index < 0 || provider_index >= static_cast<int>(kFields.size())) return nullptr;
  return &(credentials.*kFields[static_cast<std::size_t>(provider_index)].second);
}

std::expected<std::string, CredentialsError> credentials_to_toml(const Credentials& credentials) {
  auto text = emit_toml(kCredentialsRecord.write(credentials));
  if (!text) return fail(CredentialsErrorKind::InvalidData, std::move(text.error()));
  return std::move(*text);
}

std::expected<Credentials, CredentialsError> credentials_from_toml(std::string_view text) {
  // Runs ahead of the parser, so bad bytes are reported by their offset and the parser never sees
  // them.
  if (const auto bad = invalid_utf8_offset(text); bad != std::string_view::npos) {
    return fail(CredentialsErrorKind::InvalidData,
                fmt::format("stream did not contain valid UTF-8 (byte {})", bad));
  }
  auto invalid = [](const TomlReadError& error) {
    return fail(CredentialsErrorKind::InvalidData, error.text());
  };

  auto table = parse_toml_document(text);
  if (!table) {
    // The parser's own description may quote the text; only the position is passed on.
    return invalid(TomlReadError{"syntax error", table.error().line, table.error().column});
  }
  // The syntax is good by now; what can still fail is the match with the record, such as a known
  // key holding a number.
  auto credentials = kCredentialsRecord.read(*table);
  if (!credentials) return invalid(credentials.error());
  return std::move(*credentials);
}

std::expected<Credentials, CredentialsError> load_credentials(const CredentialsFile& file) {
  // Only running out of memory becomes an Io error here; other exceptions pass on to the caller.
  try {
    const fs::path path = file.path();
    bool missing = false;
    auto data = read_whole_file(path, missing);
    if (!data) return std::unexpected(data.error());
    // Returns before unprotecting, so a first run without a file gives empty keys and no
    // Protection error. An existing empty file does go on to the unprotect step.
    if (missing) return Credentials{};

    // The choice of store must match the one in save_credentials, or a saved file could not be
    // opened again.
    auto plain = file.secrets ? file.secrets->unprotect(as_bytes(*data)) : platform::dpapi_unprotect(as_bytes(*data));
    if (!plain) return fail(CredentialsErrorKind::Protection, plain.error().message());
    const std::string text(plain->begin(), plain->end());
    std::fill(plain->begin(), plain->end(), 0);
    return credentials_from_toml(text);
  } catch (const std::bad_alloc&) {
    return fail(CredentialsErrorKind::Io, "out of memory while reading the credentials file");
  }
}

// Process 412 at 1.5 s after the epoch gives `credentials.412.1500000000.tmp`. The process id
// keeps two running processes apart, the nanoseconds two saves of one process.
std::expected<std::string, CredentialsError> credentials_temp_name(std::chrono::system_clock::time_point now) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  if (nanos < 0) return fail(CredentialsErrorKind::Io, "system clock is set before 1970");
  return fmt::format("credentials.{}.{}.tmp", static_cast<long>(::getpid()), nanos);
}

std::expected<void, CredentialsError> save_credentials(const CredentialsFile& file, const Credentials& credentials) {
  try {
    std::error_code ec;
    fs::create_directories(file.folder, ec);
    if (ec) return io_fail("create the folder", file.folder, ec.value());

    // The name, the text and the blob are all prepared before any file is written, so a failure in
    // one of them leaves the stored file untouched; at most the folder is new.
    auto temp_name = credentials_temp_name(file.now());
    if (!temp_name) return std::unexpected(temp_name.error());

    auto text = credentials_to_toml(credentials);
    if (!text) return std::unexpected(text.error());

    auto blob = file.secrets ? file.secrets->protect(as_bytes(*text)) : platform::dpapi_protect(as_bytes(*text));
    // Comes before the check of `blob`, so the plain text is overwritten whether protecting worked
    // or not.
    std::fill(text->begin(), text->end(), '\0');
    if (!blob) return fail(CredentialsErrorKind::Protection, blob.error().message());

    base::AtomicWriteOptions options;
    options.temp_name = std::move(*temp_name);
    options.exclusive = true;
    options.mode = 0600;
    const std::string_view bytes(reinterpret_cast<const char*>(blob->data()), blob->size());
    if (auto written = base::write_file_atomically(file.path(), bytes, options); !written) {
      return fail(CredentialsErrorKind::Io, written.error().message());
    }
    return {};
  } catch (const std::bad_alloc&) {
    return fail(CredentialsErrorKind::Io, "out of memory while saving the credentials file");
  }
}

CredentialsFile current_user_credentials_file() {
  CredentialsFile file;
  file.folder = settings_dir_or_exit();
  return file;
}

std::expected<Credentials, CredentialsError> load_credentials() {
  return load_credentials(current_user_credentials_file());
}

std::expected<void, CredentialsError> save_credentials(const Credentials& credentials) {
  return save_credentials(current_user_credentials_file(), credentials);
}

std::string credentials_presence_line(const CredentialPresence& presence) {
  return fmt::format("ZORVEL_CREDENTIALS doubao={} qwen={} qwen_workspace={} gemini={}", presence.doubao,
                     presence.qwen, presence.qwen_workspace, presence.gemini);
}

std::string credentials_unreadable_line(const CredentialsError& error) {
  return fmt::format("ZORVEL_CREDENTIALS file unreadable: {}", error.message);
}

StoredCredentials::StoredCredentials(CredentialsFile file, Credentials credentials, bool readable)
    : file_(std::move(file)), readable_(readable), credentials_(std::move(credentials)) {}

std::shared_ptr<StoredCredentials> StoredCredentials::load_at_startup(CredentialsFile file) {
  auto loaded = load_credentials(file);
  if (!loaded) {
    base::write_diag_line(base::DiagStream::Err, credentials_unreadable_line(loaded.error()));
    // The empty record only stands in for the unread keys. Passing false makes set_key refuse, so
    // it cannot replace the file.
    return std::make_shared<StoredCredentials>(std::move(file), Credentials{}, false);
  }
  return std::make_shared<StoredCredentials>(std::move(file), std::move(*loaded), true);
}

// Hands out a copy made under the lock, so the caller's record does not follow later key changes.
Credentials StoredCredentials::snapshot() const {
  std::lock_guard lock(mutex_);
  return credentials_;
}

KeySaveResult StoredCredentials::set_key(int provider_index, std::optional<std::string> key) {
  // `readable_` is constant after construction, so it is read without the lock.
  if (!readable_) return {KeySaveOutcome::Refused, std::nullopt};
  std::lock_guard lock(mutex_);
  auto* field = credential_field(credentials_, provider_index);
  if (field == nullptr) return {KeySaveOutcome::UnknownProvider, std::nullopt};
  *field = std::move(key);
  // The whole record is written, so the other providers' keys stay in the file. After a failure
  // the new key remains in `credentials_`, and the next successful save of any provider writes it
  // too.
  if (auto saved = save_credentials(file_, credentials_); !saved) {
    return {KeySaveOutcome::SaveFailed, std::move(saved.error())};
  }
  return {KeySaveOutcome::Saved, std::nullopt};
}

}  // namespace zorvel::app
