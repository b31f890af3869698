#include "linux/server_info.hpp"

#include <pulse/operation.h>

#include <dlfcn.h>

namespace zorvel::platform::pulse {
namespace {

using AskServerInfo = pa_operation* (*)(pa_context*, pa_server_info_cb_t, void*);

AskServerInfo libpulse_ask() {
  static const AskServerInfo ask = [] {
    void* symbol = ::dlvsym(RTLD_NEXT, "pa_context_get_server_info", "PULSE_0");
    if (symbol == nullptr) symbol = ::dlsym(RTLD_NEXT, "pa_context_get_server_info");
    return reinterpret_cast<AskServerInfo>(symbol);
  }();
  return ask;
}

// A question asked for another library: its callback and data, kept until libpulse is done with
// the question.
struct Question {
  pa_server_info_cb_t callback;
  void* userdata;
};

// Runs on the loop's thread (its lock held): an answer passes as it is; a question that failed is
// answered with the server's own names for its default devices, which a later question about a
// device by name resolves to whatever the defaults are then.
void answer(pa_context* context, const pa_server_info* info, void* data) {
  const auto* question = static_cast<const Question*>(data);
  if (question->callback == nullptr) return;
  if (info != nullptr) {
    question->callback(context, info, question->userdata);
    return;
  }
  pa_server_info defaults{};
  defaults.default_sink_name = "@DEFAULT_SINK@";
  defaults.default_source_name = "@DEFAULT_SOURCE@";
  question->callback(context, &defaults, question->userdata);
}

// Runs each time the question's state changes; once it is answered, failed or cancelled (with
// the connection, say), libpulse never uses the question again.
void settle(pa_operation* operation, void* data) {
  if (pa_operation_get_state(operation) != PA_OPERATION_RUNNING) delete static_cast<Question*>(data);
}

}  // namespace

pa_operation* ask_server_info(pa_context* context, pa_server_info_cb_t callback, void* userdata) {
  const AskServerInfo ask = libpulse_ask();
  return ask != nullptr ? ask(context, callback, userdata) : nullptr;
}

}  // namespace zorvel::platform::pulse

// Every other caller in the process, libcubeb among them, reaches libpulse through this.
extern "C" pa_operation* pa_context_get_server_info(pa_context* context, pa_server_info_cb_t callback,
                                                    void* userdata) {
  using namespace zorvel::platform::pulse;
  auto* question = new Question{callback, userdata};
  pa_operation* operation = ask_server_info(context, answer, question);
  if (operation == nullptr) {
    delete question;
    return nullptr;
  }
  pa_operation_set_state_callback(operation, settle, question);
  return operation;
}
