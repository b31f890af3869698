/*
 * Collects keys and values in insertion order and turns them into TOML text. The add calls only
 * append entries: text is checked for UTF-8 when it is written, and an integer too large for TOML
 * is kept as a marker that fails the write later. The emitter goes through a table twice, first
 * for its plain keys, then for its nested tables, and both passes append to one output string. A
 * failing step stores its message and returns false, which unwinds the walk, so the caller gets a
 * complete document or an error.
 */
#include "settings/toml_emitter.hpp"

#include "zorvel/base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>

namespace zorvel::app {

TomlTable::TomlTable(const TomlTable& other) { *this = other; }

// Deep copy: sub-tables are held by unique_ptr, so they are cloned recursively through the copy
// constructor. The new list is built aside and moved in last, so an exception while copying leaves
// this table as it was, and other may even be a sub-table of this one.
TomlTable& TomlTable::operator=(const TomlTable& other) {
  if (this == &other) return *this;
  std::vector<Entry> copy;
  copy.reserve(other.entries_.size());
  for (const Entry& entry : other.entries_) {
    if (const auto* table = std::get_if<std::unique_ptr<TomlTable>>(&entry.value)) {
      copy.push_back({entry.key, std::make_unique<TomlTable>(**table)});
    } else {
      copy.push_back({entry.key, std::visit(
                                     [](const auto& v) -> Value {
                                       // The visitor has to compile for every alternative,
                                       // including the unique_ptr that cannot be copied. This
                                       // branch is not reached at run time, since the test above
                                       // has already taken the sub-tables.
                                       if constexpr (std::is_same_v<std::decay_t<decltype(v)>,
                                                                    std::unique_ptr<TomlTable>>) {
                                         return std::unique_ptr<TomlTable>();
                                       } else {
                                         return v;
                                       }
                                     },
                                     entry.value)});
    }
  }
  entries_ = std::move(copy);
  return *this;
}

TomlTable::~TomlTable() = default;

// Repeated keys are not detected when adding or emitting, so callers must add a key once per
// table; TOML forbids defining a key twice.
void TomlTable::add_string(std::string key, std::string value) {
  entries_.push_back({std::move(key), std::move(value)});
}
void TomlTable::add_bool(std::string key, bool value) { entries_.push_back({std::move(key), value}); }
void TomlTable::add_integer(std::string key, std::int64_t value) {
  entries_.push_back({std::move(key), value});
}
void TomlTable::add_u64(std::string key, std::uint64_t value) {
  // Compared as unsigned before the cast: 9223372036854775807 is stored as an integer,
  // 9223372036854775808 becomes the marker.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    entries_.push_back({std::move(key), OutOfRange{"u64"}});
  } else {
    entries_.push_back({std::move(key), static_cast<std::int64_t>(value)});
  }
}
void TomlTable::add_string_array(std::string key, std::vector<std::string> values) {
  entries_.push_back({std::move(key), TomlStringArray{std::move(values)}});
}
TomlTable& TomlTable::add_table(std::string key) {
  auto table = std::make_unique<TomlTable>();
  // The reference is taken before the pointer moves into the entry; the table keeps its heap
  // address.
  TomlTable& result = *table;
  entries_.push_back({std::move(key), std::move(table)});
  return result;
}
void TomlTable::add_table(std::string key, TomlTable table) {
  entries_.push_back({std::move(key), std::make_unique<TomlTable>(std::move(table))});
}
void TomlTable::add_array_of_tables(std::string key, std::vector<TomlTable> elements) {
  entries_.push_back({std::move(key), std::move(elements)});
}

bool is_valid_utf8(std::string_view text) noexcept { return base::is_valid_utf8(text); }

namespace {

// Takes an unsigned char so that bytes of multi-byte UTF-8 sequences, 0x80 and above, cannot
// compare as negative control codes and be escaped.
bool needs_escape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\\'; }

// Copies stretches without escapes in one piece. For a"b the quote at index 1 flushes a, sets run
// to 2 and adds the escape; the append after the loop adds b.
void append_basic_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: out += fmt::format("\\u{:04X}", c);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

// The empty test is needed because all_of is true for an empty range, and TOML has no bare empty
// key. A key containing a dot is quoted too, as a bare a.b would read as a path of two keys.
bool is_bare_key(std::string_view key) {
  return !key.empty() && std::ranges::all_of(key, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  });
}

void append_key(std::string& out, std::string_view key) {
  if (is_bare_key(key)) {
    out.append(key);
  } else {
    append_basic_string(out, key);
  }
}

}  // namespace

std::string toml_basic_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_basic_string(out, text);
  return out;
}

std::string toml_key(std::string_view key) {
  std::string out;
  append_key(out, key);
  return out;
}

class TomlEmitter {
 public:
  std::expected<std::string, std::string> run(const TomlTable& root) {
    // The root's plain keys must come before any header, since TOML gives a key line to the latest
    // header above it.
    if (!write_plain(root)) return std::unexpected(error_);
    if (!write_nested(root, "")) return std::unexpected(error_);
    return std::move(out_);
  }

 private:
  using Entry = TomlTable::Entry;

  // An empty array of tables counts as plain because no [[...]] header can express zero elements.
  // The out-of-range marker is plain as well, so write_plain meets and reports it.
  static bool is_plain(const Entry& entry) {
    if (std::holds_alternative<std::unique_ptr<TomlTable>>(entry.value)) return false;
    if (const auto* array = std::get_if<std::vector<TomlTable>>(&entry.value)) return array->empty();
    return true;
  }
  static bool has_plain(const TomlTable& table) {
    return std::ranges::any_of(table.entries_, is_plain);
  }

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  bool checked_key(std::string_view key, std::string& out) {
    if (!is_valid_utf8(key)) return fail("invalid UTF-8 in a key");
    append_key(out, key);
    return true;
  }
  bool string_value(std::string_view text, std::string& out) {
    if (!is_valid_utf8(text)) return fail("invalid UTF-8 in a string value");
    append_basic_string(out, text);
    return true;
  }

  bool write_plain(const TomlTable& table) {
    for (const Entry& entry : table.entries_) {
      if (!is_plain(entry)) continue;
      if (const auto* range = std::get_if<TomlTable::OutOfRange>(&entry.value)) {
        return fail(fmt::format("out-of-range value for {} type", range->type));
      }
      if (!checked_key(entry.key, out_)) return false;
      out_ += " = ";
      if (const auto* text = std::get_if<std::string>(&entry.value)) {
        if (!string_value(*text, out_)) return false;
      } else if (const auto* flag = std::get_if<bool>(&entry.value)) {
        out_ += *flag ? "true" : "false";
      } else if (const auto* number = std::get_if<std::int64_t>(&entry.value)) {
        fmt::format_to(std::back_inserter(out_), "{}", *number);
      } else if (const auto* array = std::get_if<TomlStringArray>(&entry.value)) {
        out_ += '[';
        for (std::size_t i = 0; i < array->items.size(); ++i) {
          if (i) out_ += ", ";
          if (!string_value(array->items[i], out_)) return false;
        }
        out_ += ']';
      } else {
        out_ += "[]";  // an empty array of tables
      }
      out_ += '\n';
    }
    return true;
  }

  void header(std::string_view open, const std::string& path, std::string_view close) {
    if (!out_.empty()) out_ += '\n';
    out_ += open;
    out_ += path;
    out_ += close;
    out_ += '\n';
  }

  bool write_nested(const TomlTable& table, const std::string& prefix) {
    for (const Entry& entry : table.entries_) {
      if (is_plain(entry)) continue;
      std::string path = prefix;
      if (!path.empty()) path += '.';
      // Parts are quoted one by one as the path grows: prefix a and key b.c give a."b.c".
      if (!checked_key(entry.key, path)) return false;
      if (const auto* sub = std::get_if<std::unique_ptr<TomlTable>>(&entry.value)) {
        const TomlTable& child = **sub;
        // An empty table needs its header, or it would vanish from the document.
        if (child.entries_.empty() || has_plain(child)) header("[", path, "]");
        if (!write_plain(child) || !write_nested(child, path)) return false;
      } else {
        for (const TomlTable& element : std::get<std::vector<TomlTable>>(entry.value)) {
          header("[[", path, "]]");
          // An element's nested tables must follow before the next element's header, because TOML
          // attaches [a.b] to the latest [[a]].
          if (!write_plain(element) || !write_nested(element, path)) return false;
        }
      }
    }
    return true;
  }

  std::string out_;
  std::string error_;
};

std::expected<std::string, std::string> emit_toml(const TomlTable& root) {
  return TomlEmitter{}.run(root);
}

}  // namespace zorvel::app
