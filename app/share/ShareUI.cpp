#include "app/share/ShareUI.h"

#include "os/core/Log.h"

namespace share_ui {

namespace {

std::vector<Alert>& alerts() {
  static std::vector<Alert> list;
  return list;
}

}  // namespace

void showAlert(const std::string& title, const std::string& message, const std::string& button) {
  alerts().push_back({title, message, button});
  os::log("alert: " + title + " / " + message);
}

std::vector<Alert> shownAlerts() { return alerts(); }
void clearShownAlerts() { alerts().clear(); }

}  // namespace share_ui
