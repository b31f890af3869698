// A reply body of the hosted service, read as every record the account client reads.
#include "account/records.hpp"
#include "account/reply_json.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Offers the same bytes to the JSON parser and then to each record reader in turn, whatever shape
// they hold. Results are dropped, so a refused body is a normal outcome and only a crash, hang or
// escaping exception fails the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvel::app;
  // Borrows the input without copying; the length comes from `size`, so zero bytes stay in the
  // body and an empty input still reaches every reader.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)parse_reply_json(body);
  (void)read_reply<TokenResponse>(body);
  (void)read_reply<LoginStart>(body);
  (void)read_reply<AuthCapabilities>(body);
  (void)read_reply<SmsSendResponse>(body);
  (void)read_reply<BoundResponse>(body);
  (void)read_reply<ServerError>(body);
  (void)read_reply<Profile>(body);
  (void)read_reply<std::vector<Usage>>(body);
  (void)read_reply<std::vector<LedgerEntry>>(body);
  (void)read_reply<RechargeIntent>(body);
  // Zero lets libFuzzer keep the input in its corpus, even when every reader refused it.
  return 0;
}
