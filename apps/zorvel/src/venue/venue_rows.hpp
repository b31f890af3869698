#pragma once
// The rows of the venue page's pickers: what each row stores or compares and what it shows, the
// rows of a device role, and the texts of the page in the interface language.

#include "zorvel/audio/device_lists.hpp"
#include "zorvel/ui/list_model.hpp"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel::app {

// One option of a venue picker: what is stored or compared, and what the page shows.
struct ChoiceRow {
  std::string id;
  std::string label;
  friend bool operator==(const ChoiceRow&, const ChoiceRow&) = default;
};

// The rows of one device role: the default row, one row per device, and a row for a stored
// device that is not connected.
std::vector<ChoiceRow> build_device_options(const audio::DescriptorList& devices,
                                            const std::optional<std::string>& default_id, std::string_view stored,
                                            bool english);

// The position of the row with `id`, or -1.
int choice_row_position(const std::vector<ChoiceRow>& rows, std::string_view id);

// The labels of `rows` as a picker shows them.
ui::Rows<QString> choice_row_labels(const std::vector<ChoiceRow>& rows);

// A text of the venue page in the interface language.
inline std::string venue_page_text(bool english, std::string_view zh, std::string_view en) {
  return std::string(english ? en : zh);
}

}  // namespace zorvel::app
