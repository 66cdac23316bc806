#pragma once
// os::ui::AlertView and os::ui::ActionSheet — the older, delegate-style alerts: a
// title, a message and buttons addressed by index (the cancel button first for an
// alert, last for a sheet), a tag, and a delegate told which button was tapped.
// show() puts the alert over the key window (a dimming cover with the panel in the
// middle; a sheet's panel sits at the bottom); a tap on a button, or tapButtonAtIndex /
// tapButtonWithTitle (what a test's finger does), calls the delegate's
// clickedButtonAtIndex, then willDismiss, removes the alert, then didDismiss.

#include <memory>
#include <string>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
#include "os/ui/View.h"

namespace os::ui {

class AlertView;
class ActionSheet;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertView_clickedButtonAtIndex(AlertView& alert, long index) {}
  virtual void alertView_willDismissWithButtonIndex(AlertView& alert, long index) {}
  virtual void alertView_didDismissWithButtonIndex(AlertView& alert, long index) {}
};

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheet_clickedButtonAtIndex(ActionSheet& sheet, long index) {}
  virtual void actionSheet_willDismissWithButtonIndex(ActionSheet& sheet, long index) {}
  virtual void actionSheet_didDismissWithButtonIndex(ActionSheet& sheet, long index) {}
};

enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

// Whether a button's title is the word for cancelling ("取消", "Cancel"; spaces
// around it aside): what Escape takes on an alert that marks no cancel button.
bool isCancelTitle(const std::string& title);
// The button Return takes on an alert of `count` buttons whose Escape takes button
// `escape` (-1: none): the only other one, a lone button included; -1 with none or
// several to choose from.
long defaultButtonAmong(long count, long escape);

// What alerts and sheets share: the buttons, the cover and the panel.
class ButtonPanelView : public View {
  OS_CLASS(ButtonPanelView, View)
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); setNeedsLayout(); }
  const std::string& message() const { return message_; }
  void setMessage(std::string m) { message_ = std::move(m); setNeedsLayout(); }
  // Adds a button; returns its index.
  long addButtonWithTitle(const std::string& title);
  long numberOfButtons() const { return static_cast<long>(titles_.size()); }
  std::string buttonTitleAtIndex(long index) const;
  long cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(long i) { cancelIndex_ = i; }
  bool isVisible() const { return visible_; }
  // The panel's button views, by index (after the alert is shown).
  std::shared_ptr<Button> buttonAtIndex(long index) const;
  std::shared_ptr<View> panel() const { return panel_; }

  // Shows the alert over the key window (nothing without one).
  void show();
  void dismissWithClickedButtonIndex_animated(long index, bool animated);
  // A user's tap on a button.
  void tapButtonAtIndex(long index);
  // False when no button has the title.
  bool tapButtonWithTitle(const std::string& title);
  // The desktop's Escape: the cancel button, or without one a plain button that says
  // cancel ("取消", "Cancel"); a panel with neither takes the key and stays.
  bool handleEscape() override;
  // The button Escape takes (-1: none).
  long escapeButtonIndex() const;
  // The button the desktop's Return takes: on an alert, the only button besides the
  // one Escape takes (a lone button included); -1 when there is no single such button
  // and on a sheet.
  virtual long defaultButtonIndex() const { return -1; }
  // Return on the panel: its default button, when it has one. The panel takes the key
  // either way while it shows.
  bool handleReturn();

 protected:
  ButtonPanelView();
  virtual void clicked(long index) = 0;
  virtual void willDismiss(long index) = 0;
  virtual void didDismiss(long index) = 0;
  virtual void buildPanel() = 0;
  void showIn(const ViewRef& host);

  std::string title_, message_;
  std::vector<std::string> titles_;
  long cancelIndex_ = -1;
  long destructiveIndex_ = -1;
  bool visible_ = false;
  std::shared_ptr<View> panel_;
  std::vector<std::shared_ptr<Button>> buttons_;
};

class AlertView : public ButtonPanelView {
  OS_CLASS(AlertView, ButtonPanelView)
 public:
  static constexpr double kPanelWidth = 270;
  static constexpr double kButtonHeight = 44;
  AlertView() = default;
  // The cancel button (when given) is index 0, the others follow.
  AlertView(std::string title, std::string message, const std::weak_ptr<AlertViewDelegate>& delegate,
            const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles);

  void setDelegate(const std::weak_ptr<AlertViewDelegate>& d) { delegate_ = d; }
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  const std::weak_ptr<AlertViewDelegate>& weakDelegate() const { return delegate_; }
  long firstOtherButtonIndex() const;
  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle s);
  // The style's text fields (null past their number).
  TextFieldRef textFieldAtIndex(std::size_t index) const;
  long defaultButtonIndex() const override;

 protected:
  void clicked(long index) override;
  void willDismiss(long index) override;
  void didDismiss(long index) override;
  void buildPanel() override;

 private:
  std::weak_ptr<AlertViewDelegate> delegate_;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::vector<TextFieldRef> fields_;
};
using AlertViewRef = std::shared_ptr<AlertView>;

class ActionSheet : public ButtonPanelView {
  OS_CLASS(ActionSheet, ButtonPanelView)
 public:
  static constexpr double kButtonHeight = 57;
  ActionSheet() = default;
  // Destructive button first (when given), then the others, the cancel button last.
  ActionSheet(std::string title, const std::weak_ptr<ActionSheetDelegate>& delegate, const std::string& cancelButtonTitle,
              const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles);

  void setDelegate(const std::weak_ptr<ActionSheetDelegate>& d) { delegate_ = d; }
  std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
  const std::weak_ptr<ActionSheetDelegate>& weakDelegate() const { return delegate_; }
  long destructiveButtonIndex() const { return destructiveIndex_; }
  void setDestructiveButtonIndex(long i) { destructiveIndex_ = i; }
  long firstOtherButtonIndex() const;
  // The sheet covers the window of the view (or the key window).
  void showInView(const ViewRef& view);

 protected:
  void clicked(long index) override;
  void willDismiss(long index) override;
  void didDismiss(long index) override;
  void buildPanel() override;

 private:
  std::weak_ptr<ActionSheetDelegate> delegate_;
};
using ActionSheetRef = std::shared_ptr<ActionSheet>;

}  // namespace os::ui
