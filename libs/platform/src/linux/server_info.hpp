#pragma once
// The sound server's information, asked of libpulse as it is.
//
// This program defines pa_context_get_server_info itself (server_info.cpp), in front of
// libpulse's, for the libraries it links that ask the question and read the answer without
// looking: libpulse answers a question that failed (the server did not answer within its 30 s,
// or the connection ended) with no information, and libcubeb's pulse backend, which asks each
// time the server tells of another default device, reads the default sink's name from it and
// takes the process down. In front of libpulse, a failed question reaches them as an answer that
// names the server's own default devices ("@DEFAULT_SINK@", "@DEFAULT_SOURCE@") and nothing
// else. The program's own questions go through ask_server_info and see a failure as it is.

#include <pulse/introspect.h>

namespace zorvel::platform::pulse {

// libpulse's pa_context_get_server_info, unchanged: `callback` gets null when the question failed.
pa_operation* ask_server_info(pa_context* context, pa_server_info_cb_t callback, void* userdata);

}  // namespace zorvel::platform::pulse
