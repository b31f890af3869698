/*
 * Builds the picker rows for an audio device role and offers the look-up and label conversion that
 * the pickers share. Row ids are compared as text with the stored setting, so their exact form,
 * "default" or "uid:" plus the device id, must match what is stored.
 */
#include "venue/venue_rows.hpp"

#include "window/qt_text.hpp"

#include <utility>

namespace zorvel::app {

std::vector<ChoiceRow> build_device_options(const audio::DescriptorList& devices,
                                            const std::optional<std::string>& default_id, std::string_view stored,
                                            bool english) {
  std::vector<ChoiceRow> rows;
  // Shown when there is no default id, or when the id names a device that is not in the list.
  std::string default_label = venue_page_text(english, "未找到设备", "Unavailable");
  if (default_id) {
    for (const audio::DeviceDescriptor& device : devices) {
      if (device.id == *default_id) {
        default_label = device.name;
        break;
      }
    }
  }
  rows.push_back({"default", venue_page_text(english, "系统默认（开始时选定）", "System default (selected at Start)") +
                                 " · " + default_label});
  // The prefix keeps a device apart from the default row: a device whose id is "default" becomes
  // "uid:default".
  for (const audio::DeviceDescriptor& device : devices) rows.push_back({"uid:" + device.id, device.name});
  // Keeps a disconnected choice visible and selectable under its unchanged stored id.
  if (stored != "default" && choice_row_position(rows, stored) < 0) {
    std::string_view shown = stored;
    while (shown.starts_with("uid:")) shown.remove_prefix(4);
    rows.push_back(
        {std::string(stored), venue_page_text(english, "设备未连接", "Device disconnected") + " · " + std::string(shown)});
  }
  return rows;
}

// The first match wins if an id occurs twice.
int choice_row_position(const std::vector<ChoiceRow>& rows, std::string_view id) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

ui::Rows<QString> choice_row_labels(const std::vector<ChoiceRow>& rows) {
  std::vector<QString> labels;
  labels.reserve(rows.size());
  for (const ChoiceRow& row : rows) labels.push_back(qt_text(row.label));
  return ui::make_rows(std::move(labels));
}

}  // namespace zorvel::app
