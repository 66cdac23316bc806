/*
 * Shows one-button alerts for the share code and notes each one in a process-wide list before it
 * is shown, so the list does not depend on the alert appearing.
 */
#include "app/share/ShareUI.h"

#include "os/core/Log.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/AlertView.h"

namespace share_ui {

namespace {

std::vector<Alert>& alerts() {
  static std::vector<Alert> list;
  return list;
}

}  // namespace

void showAlert(const std::string& title, const std::string& message, const std::string& button) {
  OS_ASSERT_MAIN_THREAD();
  alerts().push_back({title, message, button});
  // The delegate is an empty weak pointer: nobody is told when the button is pressed.
  auto alert = std::make_shared<os::ui::AlertView>(title, message, std::weak_ptr<os::ui::AlertViewDelegate>(), button,
                                                   std::vector<std::string>{});
  alert->show();
}

std::vector<Alert> shownAlerts() { return alerts(); }
void clearShownAlerts() { alerts().clear(); }

}  // namespace share_ui
