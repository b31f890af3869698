// One session file of the archive as loading reads it; a session that reads is written by our
// writer (whole, and in the pieces a long session is written in) and must read back the same.
#include "archive/session_record.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::app;
  const auto session = parse_session(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!session) return 0;
  (void)session_title(*session, false);
  (void)session_title(*session, true);
  const std::string text = serialize_session(*session);
  const auto again = parse_session(text);
  FUZZ_CHECK(again);
  FUZZ_CHECK(*again == *session);
  std::vector<std::string> captions;
  for (const auto& caption : session->captions) captions.push_back(caption_json(caption));
  FUZZ_CHECK(assemble_session_json(session_json_head(*session), captions) == text);
  return 0;
}
