#include "zorvel/platform/application_windows.hpp"

#include "zorvel/platform/process_audio.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace zorvel::platform {

namespace {

// Windows can vanish between being listed and being asked about; Xlib's default handler
// would end the program for that.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The 32-bit items of a window property of `type`, or nothing.
std::optional<std::vector<unsigned long>> cardinal_property(Display* display, Window window,
                                                            Atom property, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1L << 20, False, type, &actual_type,
                         &actual_format, &count, &remaining, &data) != Success) {
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (actual_type != type || actual_format != 32 || data == nullptr) return std::nullopt;
  // Xlib hands format-32 items over as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  return std::vector<unsigned long>(items, items + count);
}

std::optional<std::string> text_property(Display* display, Window window, Atom property) {
  XTextProperty text{};
  if (XGetTextProperty(display, window, &text, property) == 0) return std::nullopt;
  std::unique_ptr<unsigned char, int (*)(void*)> owned(text.value, XFree);
  if (text.value == nullptr || text.format != 8) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text.value), text.nitems);
}

// The owners of the visible top-level windows on the X display `display_name` (the DISPLAY
// convention); nothing when the display cannot be opened.
std::optional<std::expected<std::set<ProcessId>, std::string>> x11_window_owners(const char* display_name) {
  XSetErrorHandler(ignore_x_error);
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_name));
  if (!display) return std::nullopt;
  Display* d = display.get();

  const Atom client_list = XInternAtom(d, "_NET_CLIENT_LIST", True);
  const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", True);
  std::set<ProcessId> owners;
  if (wm_pid == None) return owners;  // no client ever named its process
  const std::string host = local_host_name();

  for (int screen = 0; screen < ScreenCount(d); ++screen) {
    const Window root = RootWindow(d, screen);
    std::vector<Window> windows;
    const auto managed =
        client_list == None ? std::nullopt : cardinal_property(d, root, client_list, XA_WINDOW);
    if (managed) {
      // The window manager's list holds exactly the application windows it manages.
      windows.assign(managed->begin(), managed->end());
    } else {
      Window root_return = None, parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(d, root, &root_return, &parent, &children, &count) == 0) {
        return std::expected<std::set<ProcessId>, std::string>(
            std::unexpected(std::string("enumerate application windows: the X server refused the window tree")));
      }
      std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
      for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
          windows.push_back(children[i]);
        }
      }
    }
    for (const Window window : windows) {
      const auto pid = cardinal_property(d, window, wm_pid, XA_CARDINAL);
      if (!pid || pid->size() != 1 || (*pid)[0] == 0 || (*pid)[0] > 0xFFFFFFFFul) continue;
      // A process id only means something on the machine that runs the client.
      const auto machine = text_property(d, window, XA_WM_CLIENT_MACHINE);
      if (machine && !host.empty() && *machine != host) continue;
      owners.insert(static_cast<ProcessId>((*pid)[0]));
    }
  }
  return owners;
}

}  // namespace

std::expected<std::set<ProcessId>, std::string> application_owners() {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') {
    if (auto owners = x11_window_owners(display)) return std::move(*owners);
  }
  auto streams = list_playback_streams();
  if (!streams) return std::unexpected("enumerate audio streams: " + streams.error());
  std::set<ProcessId> owners;
  for (const auto& stream : *streams) {
    if (stream.owner) owners.insert(*stream.owner);
  }
  return owners;
}

}  // namespace zorvel::platform
