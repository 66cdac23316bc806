#pragma once
// os::ui::AlertController — the action-style alert: a controller presented over the
// screen (with a dimming cover) that shows a title, a message, optional text fields
// and actions; an action sheet style puts the actions at the bottom. Tapping an
// action (or tapActionAtIndex / tapActionWithTitle, as a test's finger) dismisses the
// controller and then runs the action's handler.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/TextField.h"
#include "os/ui/ViewController.h"

namespace os::ui {

enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };

class AlertAction : public os::Object {
  OS_CLASS(AlertAction, os::Object)
 public:
  using Handler = std::function<void(AlertAction&)>;
  AlertAction() = default;
  static std::shared_ptr<AlertAction> actionWithTitle_style_handler(std::string title, AlertActionStyle style,
                                                                    Handler handler = {});
  const std::string& title() const { return title_; }
  AlertActionStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  void run() {
    if (handler_) handler_(*this);
  }

 private:
  std::string title_;
  AlertActionStyle style_ = AlertActionStyle::Default;
  Handler handler_;
  bool enabled_ = true;
};
using AlertActionRef = std::shared_ptr<AlertAction>;

class AlertController : public ViewController {
  OS_CLASS(AlertController, ViewController)
 public:
  AlertController() { setModalPresentationStyle(ModalPresentationStyle::OverFullScreen); }
  static std::shared_ptr<AlertController> alertControllerWithTitle_message_preferredStyle(std::string title,
                                                                                          std::string message,
                                                                                          AlertControllerStyle style);
  const std::string& message() const { return message_; }
  void setMessage(std::string m) { message_ = std::move(m); }
  AlertControllerStyle preferredStyle() const { return style_; }

  void addAction(const AlertActionRef& action);
  const std::vector<AlertActionRef>& actions() const { return actions_; }
  void addTextFieldWithConfigurationHandler(const std::function<void(TextField&)>& configure);
  const std::vector<TextFieldRef>& textFields() const { return fields_; }
  // The button shown for an action (after the view is loaded).
  std::shared_ptr<Button> buttonForAction(const AlertAction& action) const;

  // A user's tap on an action: dismissal, then the handler. Disabled actions do nothing.
  void tapActionAtIndex(std::size_t index);
  bool tapActionWithTitle(const std::string& title);
  // The desktop's Escape: the cancel-style action, or without one a plain action that
  // says cancel ("取消", "Cancel"); an alert with neither takes the key and stays.
  bool handleEscape() override;
  // The desktop's Return on an alert: the only action besides the one Escape takes (a
  // lone action included); nothing when there is no single such action, and on an
  // action sheet. The alert takes the key either way.
  bool handleReturn();

  void loadView() override;
  void viewDidLoad() override;

 private:
  void layoutPanel();
  std::string message_;
  AlertControllerStyle style_ = AlertControllerStyle::Alert;
  std::vector<AlertActionRef> actions_;
  std::vector<TextFieldRef> fields_;
  std::vector<std::shared_ptr<Button>> buttons_;
  ViewRef panel_;
  bool tapped_ = false;
};
using AlertControllerRef = std::shared_ptr<AlertController>;

}  // namespace os::ui
