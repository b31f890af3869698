#pragma once
// The venue page's six pickers as the settings and the device catalogue make them: the rows of
// each, the selected rows, whether the chosen capture device and speaker are connected (and
// their names), and whether the languages and the voice are valid. Built under the settings
// lock, shown once it is released.

#include "settings/settings.hpp"
#include "venue/venue_rows.hpp"

#include "zorvel/audio/device_lists.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zorvel::ui {
class MainWindow;
}

namespace zorvel::app {

struct VenueOptions {
  std::array<std::vector<ChoiceRow>, 6> rows;  // by VenueChoiceKind
  int input_index = -1;
  int speaker_index = -1;
  int provider_index = 0;
  int source_index = 0;
  int target_index = -1;
  int voice_index = 0;
  bool input_available = false;
  bool speaker_available = false;
  std::string input_label;
  std::string speaker_label;
  bool languages_valid = false;
  bool voice_valid = false;
};

// `catalog` none: no device catalogue yet (the device pickers hold their default rows and the
// stored devices).
VenueOptions build_venue_options(const Settings& settings, const std::optional<audio::VenueDeviceCatalog>& catalog,
                                 bool managed, bool english);

// The rows, selections and marks on the page (the window's venue_* option properties).
void show_venue_options(ui::MainWindow& window, const VenueOptions& options);

}  // namespace zorvel::app
