#pragma once
// libpulse functions this program defines itself, in front of libpulse's, for the libraries it
// links (libcubeb's pulse backend) that would otherwise take the process down
// (libpulse_overrides.cpp). Every program that links this library has them in its dynamic symbol
// table (libs/platform/CMakeLists.txt): the tests on the built programs (tests/programs) check
// that each program defines all of them and that its libraries reach these, not libpulse's.
//
// pa_context_get_server_info: libpulse answers a question that failed (the server did not answer
// within its 30 s, or the connection ended) with no information, and libcubeb, which asks each
// time the server tells of another default device, reads the default sink's name from it. In
// front of libpulse, a failed question reaches other callers as an answer that names the server's
// own default devices ("@DEFAULT_SINK@", "@DEFAULT_SOURCE@") and nothing else. The program's own
// questions go through ask_server_info and see a failure as it is.
//
// pa_stream_get_latency: libcubeb asks an output stream's latency without the lock of the loop
// that owns the stream, and asserts on the sign flag before it looks at the result; libpulse
// leaves the flag as it was when the question fails, and libcubeb's is uninitialised. In front of
// libpulse the flag is always set. A question asked without the lock fails with no data when it
// meets the loop's thread taking in the server's next timing answer (libpulse marks the stream's
// timing invalid while it reads it, under the loop's lock): such a question is asked once more
// under the lock of the stream's loop, which the loop's thread holds until it has read the answer.
//
// pa_stream_writable_size: libcubeb starts a playback stream by asking, on the loop's thread, how
// much the server wants written, and asserts that it is a whole number of frames before it looks
// any further. libpulse answers (size_t)-1 for a stream that is no longer ready, as a stream is
// once its connection ends (the server stopped between the stream's opening and its start), and
// that is no number of frames. In front of libpulse such a stream wants nothing written.
//
// pa_context_set_subscribe_callback, pa_context_subscribe: once its connection has failed,
// libcubeb reconnects at the next stream opening, and when no server takes the new connection it
// keeps none at all (a null context). Taking its device-list callbacks back, which it requires
// before its context is destroyed, then reaches libpulse with that null context, and libpulse
// asserts. In front of libpulse, no connection has no callback to set and subscribes to nothing
// (no operation, as for a connection that failed).
//
// To find a stream's loop, pa_threaded_mainloop_new and _free, pa_context_new and
// pa_context_new_with_proplist are defined in front of libpulse's too: they note which threaded
// loop each context runs on, and pass everything on unchanged.

#include <pulse/introspect.h>
#include <pulse/stream.h>

namespace zorvel::platform::pulse {

// libpulse's pa_context_get_server_info, unchanged: `callback` gets null when the question failed.
pa_operation* ask_server_info(pa_context* context, pa_server_info_cb_t callback, void* userdata);

// The latency question as the program's pa_stream_get_latency asks it, of `ask` (libpulse's
// pa_stream_get_latency there; tests put others in its place).
using AskLatency = int (*)(pa_stream*, pa_usec_t*, int*);
int ask_stream_latency(AskLatency ask, pa_stream* stream, pa_usec_t* usec, int* negative);

}  // namespace zorvel::platform::pulse
