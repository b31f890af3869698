// The job runner and the client come first: they reach the async toolkit, whose names Qt's
// macros shadow.
#include "account/account_client.hpp"
#include "common/job_runner.hpp"

#include "account/account_view.hpp"
#include "account/phone_codes.hpp"

#include "zorvel/ui/main_window.hpp"
#include "window/qt_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zorvel::app {
namespace {

constexpr std::string_view kInvalidPhoneText = "请输入有效的手机号";
constexpr std::string_view kSendingText = "正在发送验证码…";
constexpr std::string_view kRequestCodeFirstText = "请先获取验证码";
constexpr std::string_view kEnterCodeText = "请输入 6 位数字验证码";
constexpr std::uint64_t kMaxResendSeconds = 3600;

// The code notice of a code request: unknown delivery, or sent with the validity in minutes.
std::string code_notice(const SmsSendResponse& r, std::string_view sent_template) {
  if (r.send_state == "unknown") {
    return fmt::format("发送状态未知；若已收到验证码可直接输入，否则 {} 秒后重试", r.resend_after_seconds);
  }
  const std::uint64_t minutes = std::max<std::uint64_t>(1, r.expires_in_seconds / 60);
  return fmt::format(fmt::runtime(sent_template), r.phone_masked, minutes);
}

int resend_seconds(const SmsSendResponse& r) {
  return static_cast<int>(std::min(r.resend_after_seconds, kMaxResendSeconds));
}

std::optional<std::string> checked_phone(ui::MainWindow& w) {
  const std::string number =
      normalize_phone_number(w.get_phone_number().toStdString(), w.get_phone_country_code().toStdString());
  if (!valid_phone_number(number)) return std::nullopt;
  return number;
}

void code_result(ui::MainWindow& w, const AccountCallbackInputs& in, const CodeRequest& request, std::uint64_t attempt,
                 std::uint64_t binding_gen, std::uint64_t gen, JobResult<SmsSendResponse> r) {
  AccountScreenState& s = *in.screen;
  if (request.binding && s.binding_generation.load() != binding_gen) return;
  if (!release_attempt(w, s.*request.stop, attempt, &ui::MainWindow::set_sms_busy)) return;  // a newer attempt
  if (s.generation() != gen) return;
  if (!r) {
    w.set_login_dialog_message(qt_text(r.error()));
    return;
  }
  (s.*request.challenge).set(r->challenge_id);
  w.set_sms_resend_seconds(resend_seconds(*r));
  w.set_login_dialog_message(qt_text(code_notice(*r, request.sent_template)));
}

}  // namespace

const CodeRequest kSignInCodeRequest{&AccountScreenState::sms_sign_in_stop, &AccountScreenState::sms_challenge_id,
                                     &run_sms_send, "验证码已发送至 {}，{} 分钟内有效", false};
const CodeRequest kBindingCodeRequest{&AccountScreenState::phone_bind_stop, &AccountScreenState::bind_challenge_id,
                                      &run_bind_sms_send, "绑定验证码已发送至 {}，{} 分钟内有效", true};

void request_code(ui::MainWindow& w, const std::shared_ptr<const AccountCallbackInputs>& in,
                  const CodeRequest& request) {
  if (!in->client) {
    w.set_login_dialog_message(qt_text(kNoServiceText));
    return;
  }
  const auto phone = checked_phone(w);
  if (!phone) {
    w.set_login_dialog_message(qt_text(kInvalidPhoneText));
    return;
  }
  AccountScreenState& s = *in->screen;
  const std::uint64_t binding_gen = request.binding ? s.binding_generation.fetch_add(1) + 1 : 0;
  auto [attempt, cancel] = (s.*request.stop).fill();
  w.set_sms_busy(true);
  w.set_login_dialog_message(qt_text(kSendingText));
  const std::uint64_t gen = s.generation();
  run_on_worker_runtime<SmsSendResponse>(
      [client = *in->client, phone = *phone, cancel = std::move(cancel), send = request.send]() mutable {
        return send(client, phone, std::move(cancel));
      },
      in->window,
      [in, request = &request, attempt, binding_gen, gen](ui::MainWindow& w, JobResult<SmsSendResponse> r) {
        code_result(w, *in, *request, attempt, binding_gen, gen, std::move(r));
      });
}

std::optional<CodeToVerify> code_to_verify(ui::MainWindow& w, const AccountCallbackInputs& in,
                                           const Shared<std::optional<std::string>>& challenge_cell) {
  if (!in.client) {
    w.set_login_dialog_message(qt_text(kNoServiceText));
    return std::nullopt;
  }
  std::optional<std::string> challenge = challenge_cell.get();
  if (!challenge) {
    w.set_login_dialog_message(qt_text(kRequestCodeFirstText));
    return std::nullopt;
  }
  auto code = valid_sms_code(w.get_sms_code().toStdString());
  if (!code) {
    w.set_login_dialog_message(qt_text(kEnterCodeText));
    return std::nullopt;
  }
  return CodeToVerify{std::move(*challenge), std::move(*code)};
}

}  // namespace zorvel::app
