#pragma once
// The alerts the share code shows: a title, a message and one button that closes
// the alert. Main thread only.

#include <string>
#include <vector>

namespace share_ui {

// An alert with a title, a message and one button that closes it.
void showAlert(const std::string& title, const std::string& message, const std::string& button);

struct Alert {
  std::string title, message, button;
};
// The alerts shown so far in this run, oldest first (what a person would have read,
// also when no window was there to show them).
std::vector<Alert> shownAlerts();
void clearShownAlerts();

}  // namespace share_ui
