#pragma once
// The text-entry base screens: PXTextViewController (several lines, with a
// placeholder inside the text area) and PXTextFieldController (one line). Both show a
// white input area 80 points below the top and a grey counter line under it, cut the
// user's text back to maxCount whenever it grows beyond it without splitting a
// character, and call textDidChanged after every edit (the subclass updates its
// counter and save button there). Text a subclass sets itself is not cut.

#include <cstdint>
#include <memory>
#include <string>

#include "app/base/PXBaseViewController.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
#include "os/ui/TextView.h"

// The text cut to `maxCount` UTF-16 units (counted unsigned): a character that
// straddles the limit (an emoji, a surrogate pair, a letter with its marks) stays
// whole, so the result may be a little longer than the limit.
std::string PXCutTextToMaxCount(const std::string& text, std::int64_t maxCount);

class PXTextViewController : public PXBaseViewController, public os::ui::TextViewDelegate {
  OS_CLASS(PXTextViewController, PXBaseViewController)
 public:
  std::shared_ptr<os::ui::TextView> textView;
  std::shared_ptr<os::ui::Label> placeholder;
  std::shared_ptr<os::ui::Label> countLabel;
  std::int64_t maxCount = 0;

  void setUI() override;
  void textViewDidChange(os::ui::TextView& textView) override;
  // Hook: after every user edit.
  virtual void textDidChanged() {}
};

class PXTextFieldController : public PXBaseViewController, public os::ui::TextFieldDelegate {
  OS_CLASS(PXTextFieldController, PXBaseViewController)
 public:
  std::shared_ptr<os::ui::TextField> textField;
  std::shared_ptr<os::ui::Label> countLabel;
  std::int64_t maxCount = 0;

  void setUI() override;
  void addNotificationObserver() override;
  // The change notification of any text field (not only this screen's).
  void textFieldTextDidChange();
  virtual void textDidChanged() {}
};
