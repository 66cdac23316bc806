/*
 * Builds the room's message input bar: a switch, a text field and a send button. Setup has two
 * stages, construction and then wire, and create runs both. Each text change goes through
 * textDidChange, which updates the button and limits the length. The button and the Return key
 * meet in sendMessageButtonClick, which calls the owner's block without the text; the field keeps
 * its content until setTextNull empties it.
 */
#include "room/overlay/PXLiveSendMessageBar.h"

#include "app/utils/PXAppUtils.h"
#include "os/core/Text.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "room/overlay/PXLiveMessage.h"

OS_REGISTER(PXLiveSendMessageBar) {}

using namespace os::ui;

std::shared_ptr<PXLiveSendMessageBar> PXLiveSendMessageBar::create(const os::Rect& frame) {
  OS_ASSERT_MAIN_THREAD();
  auto bar = std::make_shared<PXLiveSendMessageBar>(frame);
  // wire needs weak and shared pointers to the bar, which do not exist until make_shared has
  // finished, so it cannot be part of the constructor.
  bar->wire();
  return bar;
}

PXLiveSendMessageBar::PXLiveSendMessageBar(const os::Rect& frame) : View(frame) {
  OS_ASSERT_MAIN_THREAD();
  setBackgroundColor(Color::white(1, 0.85));
  barrageSwitch = std::make_shared<PXSwitch>(makeRect(4, 0, PXSwitch::kWidth, PXSwitch::kHeight));
  barrageSwitch->setClipsToBounds(true);
  barrageSwitch->layer().setCornerRadius(15);
  barrageSwitch->setTitle(kSwitchTitle);

  textField = std::make_shared<TextField>();
  textField->setBackgroundColor(Color::white());
  textField->setClipsToBounds(true);
  // Half of the 30-point height given in layoutSubviews, which makes the ends fully round.
  textField->layer().setCornerRadius(15);
  textField->setFont(Font::systemFont(16));
  textField->setTextColor(Color::black());
  textField->setBorderStyle(TextBorderStyle::None);
  textField->setReturnKeyType(ReturnKeyType::Send);
  // No accessory bar over the keyboard.
  textField->setInputAccessoryView(std::make_shared<View>(makeRect(0, 0, Screen::main().bounds().size.width, 0.1)));

  sendButton = std::make_shared<Button>();
  sendButton->setTitle_forState(kSendTitle, ControlStateNormal);
  sendButton->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateNormal);
  sendButton->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateHighlighted);
  sendButton->setTitleColor_forState(Color::rgb255(204, 204, 204), ControlStateDisabled);
  sendButton->setEnabled(false);

  addSubview(barrageSwitch);
  addSubview(textField);
  addSubview(sendButton);
  // All three controls must exist by now, because the layout uses them unchecked. Inside a
  // constructor this call runs this class's version, even for a subclass.
  layoutSubviews();
  // After the layout, so that the margin is as high as the field.
  setTextFieldLeftPadding_forWidth(textField, 10);
}

PXLiveSendMessageBar::~PXLiveSendMessageBar() {
  // The token is only set by wire, so a bar that was constructed without it has nothing to remove.
  if (observing_) os::NotificationCenter::defaultCenter().removeObserver(textObserver_);
}

void PXLiveSendMessageBar::wire() {
  std::weak_ptr<PXLiveSendMessageBar> weak = weakSelf<PXLiveSendMessageBar>();
  textField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self<PXLiveSendMessageBar>()));
  sendButton->addAction_forControlEvents(
      os::bindWeak(weak, [](PXLiveSendMessageBar& self, Control&, Event*) {
        self.sendMessageButtonClick();
      }),
      ControlEventTouchUpInside);
  std::weak_ptr<TextField> field = textField;
  // Call wire once per bar: a second call would overwrite the token, and the destructor could no
  // longer remove the first observer.
  textObserver_ = os::NotificationCenter::defaultCenter().addObserverForName(
      TextField::kTextDidChangeNotification, [weak, field](const os::Notification& n) {
        auto self = weak.lock();
        auto mine = field.lock();
        // The notification can come from other text fields too, so the sender is compared with
        // this bar's own field.
        if (!self || !mine || !n.object().isObject() || n.object().object().get() != mine.get()) return;
        self->textDidChange();
      });
  observing_ = true;
}

void PXLiveSendMessageBar::layoutSubviews() {
  View::layoutSubviews();
  double h = height(), w = width();
  barrageSwitch->setX(4);
  barrageSwitch->setY((h - barrageSwitch->height()) / 2);
  sendButton->setFrame(makeRect(w - 60, 0, 60, h));
  double x = barrageSwitch->right() + 12;
  // The field fills the gap between the switch and the button. In a bar 375 wide and 44 high the
  // button starts at 315; if the switch ended at 60, the field would start at 72, be 243 wide and
  // sit at y = 7.
  textField->setFrame(makeRect(x, (h - 30) / 2, sendButton->x() - x, 30));
}

void PXLiveSendMessageBar::setTextFieldLeftPadding_forWidth(const std::shared_ptr<TextField>& field, double width) {
  field->setLeftView(std::make_shared<View>(makeRect(0, 0, width, field->height())));
  field->setLeftViewMode(TextFieldViewMode::Always);
}

// True for "" as well as for text made up of blanks. Testing single UTF-16 units is enough, since
// the listed blanks are all below U+10000 and no surrogate equals one of them.
bool PXLiveSendMessageBar::isEmpty(const std::string& text) {
  for (char32_t c : os::text::toUtf16(text)) {
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 ||
                 c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                 c == 0x202F || c == 0x205F || c == 0x3000;
    if (!blank) return false;
  }
  return true;
}

void PXLiveSendMessageBar::textDidChange() {
  std::string text = textField->text();
  sendButton->setEnabled(!isEmpty(text));
  // An input method's composition may pass the limit until it is committed.
  if (!textField->markedTextRange() && os::text::utf16Length(text) > kMaxUnits)
    textField->setText(PXCutToUtf16Units(text, kMaxUnits));
}

bool PXLiveSendMessageBar::textField_shouldChangeCharactersInRange_replacementString(TextField& field, TextRange16,
                                                                                     const std::string& string) {
  // Only a lone line break counts as Return, so pasted text that merely contains one does not
  // send. Returning false keeps the break out of the field.
  if (string == "\n" && !field.text().empty()) {
    sendMessageButtonClick();
    return false;
  }
  return true;
}

bool PXLiveSendMessageBar::textFieldShouldReturn(TextField& field) {
  if (!field.text().empty()) sendMessageButtonClick();
  return false;
}

void PXLiveSendMessageBar::sendMessageButtonClick() {
  std::string text = textField->text();
  // The Return key gets here without passing the button's enabled state, so blank text has to be
  // stopped again.
  if (isEmpty(text)) return;
  if (shouldSendMessage_ && !text.empty()) shouldSendMessage_();
}

void PXLiveSendMessageBar::setTextNull() {
  textField->setText("");
  // Disables the button directly instead of relying on a change notification for text set by code.
  sendButton->setEnabled(false);
}
