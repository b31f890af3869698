#pragma once
// The phone codes that the SMS sign-in and the phone binding both ask for and check: the code
// request with its result (one helper for both, told apart by a `CodeRequest`), and the checks of
// the number and of an entered code. Interface thread only.

#include "account/account_callbacks.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvel::app {

// Whose code is asked for.
struct CodeRequest {
  StopSlot AccountScreenState::*stop;                                // the attempt's stop slot
  Shared<std::optional<std::string>> AccountScreenState::*challenge;  // the challenge the code answers
  boost::asio::awaitable<std::expected<SmsSendResponse, std::string>> (*send)(AccountClient, std::string,
                                                                               CancelReceiver);
  std::string_view sent_template;  // "... {masked phone} ... {minutes} ..."
  // A binding step: it moves the binding generation on, and its answer is dropped once a later
  // binding step (or the binding's cancel) moved it again.
  bool binding = false;
};

extern const CodeRequest kSignInCodeRequest;   // the SMS sign-in's code
extern const CodeRequest kBindingCodeRequest;  // the phone binding's code

// Asks for a code for the number in the dialog, after the caller's busy checks: without a client
// or with an invalid number the dialog says so; otherwise the dialog waits (sms_busy) and the
// result writes the challenge, the resend countdown and the code notice.
void request_code(ui::MainWindow& w, const std::shared_ptr<const AccountCallbackInputs>& in,
                  const CodeRequest& request);

// The challenge and code a verification sends; nothing once the dialog names what is missing
// (the service, a requested code, a well-formed code).
struct CodeToVerify {
  std::string challenge;
  std::string code;
};
std::optional<CodeToVerify> code_to_verify(ui::MainWindow& w, const AccountCallbackInputs& in,
                                           const Shared<std::optional<std::string>>& challenge_cell);

}  // namespace zorvel::app
