/*
 * Builds the chat's input bar, emoji keyboard and panel of extra actions, and edits the text being
 * typed. A tap on an emoji key goes through the keyboard's delegate to
 * ChooseEmojiForIndex_ForEmotionName, which looks up the token for the picture name and inserts
 * it, or deletes from the end for a negative index. The edits made here in code end in
 * textViewDidChange, which sets the send button's state and the bar's height and tells the
 * delegate. Text positions are counted in UTF-16 units throughout. Delegates are held weakly, so a
 * tap after one is gone does nothing.
 */
#include "messaging/chat/PXSendBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/utils/PXAppUtils.h"
#include "os/core/PropertyList.h"
#include "os/core/Text.h"
#include "os/gfx/Resources.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/ImageView.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Rect;
using os::Size;

OS_REGISTER(ResendButton) {}
OS_REGISTER(PXSendBar) {}
OS_REGISTER(PXEmojiView) {}
OS_REGISTER(PXMoreView) {}

namespace {

// "SmallMsgImg" of the bundle's "EmojiMap.plist": token -> picture name (empty when
// the resource is missing).
os::Dictionary emojiMap() {
  // Nothing is kept between calls: the list is looked up and read again for each inserted emoji
  // and for each keyboard built.
  auto path = os::gfx::resourcePath("EmojiMap.plist");
  if (!path) return {};
  auto parsed = os::plist::readFile(*path);
  if (!parsed.ok() || !parsed.value.isDictionary()) return {};
  os::Value small = parsed.value.dict().get("SmallMsgImg");
  return small.isDictionary() ? small.dict() : os::Dictionary();
}

double screenWidth() { return Screen::main().bounds().width(); }

std::shared_ptr<View> topLine(double width) {
  auto line = std::make_shared<View>(makeRect(0, 0, width, 0.5));
  line->setBackgroundColor(Color::rgb255(220, 220, 220));
  return line;
}

}  // namespace

// ---------------------------------------------------------------------------------
// PXSendBar

std::shared_ptr<PXSendBar> PXSendBar::initWithFrame(const os::Rect& frame) {
  OS_ASSERT_MAIN_THREAD();
  auto bar = std::make_shared<PXSendBar>();
  bar->setFrame(makeRect(frame.origin.x, frame.origin.y, screenWidth(), kHeight));
  // build is a separate step because it calls shared_from_this, which needs the shared pointer
  // made above; inside a constructor that call would throw.
  bar->build();
  return bar;
}

void PXSendBar::build() {
  setBackgroundColor(PXAppUtils::colorWithHexString("#f6f6f6"));
  std::weak_ptr<PXSendBar> weak = std::static_pointer_cast<PXSendBar>(shared_from_this());
  // Wraps a member function as a button action. The weak pointer keeps the bar from being held
  // alive by its own buttons.
  auto action = [weak](void (PXSendBar::*op)()) {
    return [weak, op](Control&, Event*) {
      if (auto self = weak.lock()) ((*self).*op)();
    };
  };
  moreViewButton = std::make_shared<Button>(ButtonType::Custom);
  moreViewButton->setFrame(makeRect(10, 10, 28, 28));
  moreViewButton->setBackgroundImage_forState(os::gfx::Image::named("more_normal"), ControlStateNormal);
  moreViewButton->setBackgroundImage_forState(os::gfx::Image::named("more_press"), ControlStateSelected);
  moreViewButton->addAction_forControlEvents(action(&PXSendBar::moreViewButtonClick), ControlEventTouchUpInside);
  emoticonButton = std::make_shared<Button>(ButtonType::Custom);
  emoticonButton->setFrame(makeRect(moreViewButton->right() + 10, 10, 28, 28));
  emoticonButton->setBackgroundImage_forState(os::gfx::Image::named("emoji_normal"), ControlStateNormal);
  emoticonButton->setBackgroundImage_forState(os::gfx::Image::named("emoji_press"), ControlStateSelected);
  emoticonButton->addAction_forControlEvents(action(&PXSendBar::emoticonButtonClick), ControlEventTouchUpInside);
  // The fixed parts take 142 pt: the text view starts at 86 and ends 56 pt before the right edge.
  // On a 375 pt screen it is 233 wide, from 86 to 319, and the send button runs from 333 to 368.
  textView = std::make_shared<TextView>(makeRect(emoticonButton->right() + 10, 0, w() - 142, 36));
  // Gives y = (52 - 36) / 2 = 8. textViewDidChange reads this y as the margin above and below the
  // text, so moving the text view changes the bar's height too.
  textView->setY((h() - textView->h()) / 2);
  textView->setFont(os::gfx::Font::systemFont(16));
  textView->setReturnKeyType(ReturnKeyType::Send);
  textView->layer().setBorderWidth(0.5);
  textView->layer().setBorderColor(Color::lightGray());
  textView->layer().setCornerRadius(5);
  textView->setClipsToBounds(true);
  // The first cast goes down to PXSendBar because View and TextViewDelegate are unrelated bases;
  // the second then goes up to the delegate.
  textView->setDelegate(std::static_pointer_cast<TextViewDelegate>(std::static_pointer_cast<PXSendBar>(shared_from_this())));
  textView->setInputAccessoryView(std::make_shared<View>(makeRect(0, 0, screenWidth(), 0.01)));
  sendButton = std::make_shared<ResendButton>(ButtonType::System);
  sendButton->setFrame(makeRect(textView->right() + 14, 0, 35, h()));
  sendButton->setEnabled(false);
  sendButton->setTitle_forState("发送", ControlStateNormal);
  sendButton->addAction_forControlEvents(action(&PXSendBar::sendButtonClick), ControlEventTouchUpInside);
  addSubview(textView);
  addSubview(sendButton);
  addSubview(moreViewButton);
  addSubview(emoticonButton);
}

void PXSendBar::setTextNULL() {
  OS_ASSERT_MAIN_THREAD();
  textView->setText("");
  sendButton->setEnabled(false);
  // Run by hand so that the bar shrinks back to its one-line height and the delegate hears of it.
  textViewDidChange(*textView);
}

void PXSendBar::textViewDidChange(TextView& tv) {
  std::string t = tv.text();
  sendButton->setEnabled(!t.empty() && !PXAppUtils::checkTextIsNull(t));
  double measured = PXAppUtils::sizeWithFont_Str_withMaxWidth(os::gfx::Font::systemFont(16), t, tv.w()).height;
  // A measured height of 40 gives a text view of 46 and a bar of 2 * 8 + 46 = 62.
  double height = std::clamp(measured + 6, 36.0, 72.0);
  // Read before setFrame, since the bar grows upwards from this edge. The text view's y stays as
  // it was.
  double bottom = this->bottom();
  tv.setHeight(height);
  double barHeight = 2 * tv.y() + height;
  setFrame(makeRect(x(), bottom - barHeight, w(), barHeight));
  sendButton->setHeight(barHeight);
  moreViewButton->setCenterY(barHeight / 2);
  emoticonButton->setCenterY(barHeight / 2);
  // Called on every text change, even when the height is the same as before.
  if (auto d = delegate.lock()) d->heightChanged(*this);
}

// Cuts the stored text and nothing more; the caller must run textViewDidChange afterwards. With
// "hi[酷]", five units long, and a token length of 3, the cut is at 2 and "hi" is left. A token
// length beyond the text empties it.
void PXSendBar::dropTail(std::size_t tokenLength) {
  std::string text = textView->text();
  std::size_t length = os::text::utf16Length(text);
  if (length == 0) return;
  // Without a token the last character goes whole: an emoji outside the first plane,
  // a flag or a joined sequence is one character of several units.
  std::size_t start = tokenLength >= 2 ? length - std::min(tokenLength, length)
                                       : os::text::composedCharacterRange(text, length - 1).location;
  textView->setText(os::text::substringUtf16(text, {0, start}));
}

bool PXSendBar::textView_shouldChangeTextInRange_replacementText(TextView& tv, TextRange16 range,
                                                                 const std::string& text) {
  std::string current = tv.text();
  if (text == "\n" && !current.empty()) {
    // The button stays off until textViewDidChange runs again. The text is not cleared here, and
    // text that checkTextIsNull rejects is not reported to the delegate.
    sendButton->setEnabled(false);
    if (auto d = delegate.lock(); d && !PXAppUtils::checkTextIsNull(current)) d->sendButtonClick(*sendButton);
    return false;
  }
  if (range.length > 0 && text.empty()) {
    // A token goes whole only when the deletion ends where the token ends and starts
    // inside it; a backspace elsewhere in the text removes what it covers.
    std::string before = os::text::substringUtf16(current, {0, range.end()});
    auto n = static_cast<std::size_t>(PXAppUtils::lastIsEmotion(before));
    // Backspace at the end of "hi[酷]" gives range {4, 1}: the end is 5, n is 3, and 4 > 2, so the
    // whole token goes. A selection that starts at or before the token already covers it and is
    // left to the text view.
    if (n > 1 && range.location > range.end() - n) {
      std::size_t start = range.end() - n;
      std::string rest = os::text::substringUtf16(current, {range.end(), os::text::utf16Length(current)});
      tv.setText(os::text::substringUtf16(current, {0, start}) + rest);
      // The cursor goes where the token began, so that typing continues there and not at the end
      // of the text.
      tv.setSelectedRange({start, 0});
      textViewDidChange(tv);
      // The deletion has been made above; true would let the text view delete the old range as
      // well.
      return false;
    }
  }
  return true;
}

// A negative index is the delete key, which works on the end of the text wherever the cursor is.
// For other indexes the name alone picks the emoji.
void PXSendBar::ChooseEmojiForIndex_ForEmotionName(std::int64_t index, const std::string& name) {
  if (index < 0) {
    if (textView->text().empty()) return;
    std::int64_t n = PXAppUtils::lastIsEmotion(textView->text());
    dropTail(n >= 2 ? static_cast<std::size_t>(n) : 1);
    textViewDidChange(*textView);
    return;
  }
  if (name.rfind("zemoji", 0) != 0) return;
  std::string token;
  // The map runs from token to picture name, so the name is searched for among the values. When no
  // token is found, as with a missing resource, the text is left unchanged.
  for (const auto& [key, value] : emojiMap())
    if (value.isString() && value.str() == name) {
      token = key.str();
      break;
    }
  if (token.empty()) return;
  std::u16string units = os::text::toUtf16(textView->text());
  // Read before setText replaces the text, and limited to its length so that insert cannot go out
  // of range.
  std::size_t cursor = std::min<std::size_t>(textView->selectedRange().location, units.size());
  std::u16string t16 = os::text::toUtf16(token);
  units.insert(cursor, t16);
  textView->setText(os::text::toUtf8(units));
  textViewDidChange(*textView);
  // Puts the cursor behind the new token: a three-unit token inserted at 1 leaves it at 4.
  textView->setSelectedRange({cursor + t16.size(), 0});
  // The token is not empty here, so size() - 1 cannot wrap round.
  textView->scrollRangeToVisible({units.size() - 1, 1});
}

// The text is not tested on this path; the button's enabled state, set by textViewDidChange,
// stands in for that.
void PXSendBar::sendButtonClick() {
  if (auto d = delegate.lock()) d->sendButtonClick(*sendButton);
}
void PXSendBar::moreViewButtonClick() {
  if (auto d = delegate.lock()) d->moreViewButtonClick(*moreViewButton);
}
void PXSendBar::emoticonButtonClick() {
  if (auto d = delegate.lock()) d->emoticonButtonClick(*emoticonButton);
}

// ---------------------------------------------------------------------------------
// PXEmojiView

std::string PXEmojiView::imageNameForNumber(std::int64_t number) {
  // Room for the longest 64-bit value: 8 letters, 20 characters for the number and the closing
  // zero make 29.
  char name[32];
  std::snprintf(name, sizeof name, "zemoji_e%03lld", static_cast<long long>(number));
  return name;
}

// 375 / 46 = 8.15 gives 8 columns. 320 / 46 = 6.96 gives 7, whose 322 pt run 2 pt past the edge.
int PXEmojiView::columnsForWidth(double width) { return static_cast<int>(std::lround(width / 46.0)); }

std::shared_ptr<PXEmojiView> PXEmojiView::init() {
  auto v = std::make_shared<PXEmojiView>();
  v->setFrame(makeRect(0, 0, screenWidth(), kHeight));
  v->build();
  return v;
}

void PXEmojiView::build() {
  double width = w();
  setBackgroundColor(Color::rgb255(244, 244, 244));
  addSubview(topLine(width));
  emojiScrollView = std::make_shared<ScrollView>(makeRect(0, 6, width, kHeight - 20 - 6));
  emojiScrollView->setPagingEnabled(true);
  emojiScrollView->setShowsHorizontalScrollIndicator(false);
  emojiScrollView->setShowsVerticalScrollIndicator(false);
  emojiScrollView->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(std::static_pointer_cast<PXEmojiView>(shared_from_this())));
  addSubview(emojiScrollView);
  emojiPageControl = std::make_shared<PageControl>(makeRect(0, 192, width, 24));
  emojiPageControl->setUserInteractionEnabled(false);
  emojiPageControl->setPageIndicatorTintColor(Color::rgb255(131, 132, 134));
  emojiPageControl->setCurrentPageIndicatorTintColor(Color::rgb255(72, 82, 94));
  addSubview(emojiPageControl);

  const std::int64_t n = static_cast<std::int64_t>(emojiMap().size());
  const int columns = columnsForWidth(width);
  // Three rows with one cell kept for the delete key: 8 columns hold 23 emoji.
  const std::int64_t perPage = 3 * columns - 1;
  // Rounds up, so 81 emoji at 23 a page make (81 + 22) / 23 = 4 pages. An empty map gives no pages
  // and no keys.
  const std::int64_t pages = n == 0 || perPage <= 0 ? 0 : (n + perPage - 1) / perPage;
  const double pageWidth = emojiScrollView->w();
  emojiPageControl->setNumberOfPages(pages);
  emojiScrollView->setContentSize({pages * pageWidth, emojiScrollView->h()});
  auto tapped = os::bindWeak(this, [](PXEmojiView& self, Control& c, Event*) {
    self.clickEmojiEmotionBtn(static_cast<Button&>(c));
  });
  for (std::int64_t p = 0; p < pages; ++p) {
    auto del = std::make_shared<Button>(ButtonType::Custom);
    // The last cell of the third row: 123 is 2 * 60 + 3, the same row offset the emoji keys use.
    del->setFrame(makeRect((columns - 1) * 46.0 + p * pageWidth, 123, 46, 60));
    // The negative tag reaches the delegate as the index and tells it to delete.
    del->setTag(-1);
    del->setImage_forState(os::gfx::Image::named("btn_emoji_delete"), ControlStateNormal);
    del->setImage_forState(os::gfx::Image::named("btn_emoji_delete_press"), ControlStateHighlighted);
    del->setContentMode(ContentMode::ScaleAspectFit);
    del->addAction_forControlEvents(tapped, ControlEventTouchUpInside);
    emojiScrollView->addSubview(del);
    keys.push_back(del);
  }
  for (std::int64_t i = 0; i < n; ++i) {
    std::int64_t p = i / perPage, m = i - p * perPage;
    auto key = std::make_shared<Button>(ButtonType::Custom);
    // With 8 columns on a 375 pt screen, i = 30 is page 1, cell 7: x = 7 * 46 + 375 = 697, y = 3.
    // The last emoji cell, 22, falls in column 6 of the third row, just left of the delete key.
    key->setFrame(makeRect((m % columns) * 46.0 + p * pageWidth, (m / columns) * 60.0 + 3, 46, 60));
    key->setTag(static_cast<long>(i));
    key->addAction_forControlEvents(tapped, ControlEventTouchUpInside);
    // Pictures are numbered from 1 while tags start at 0; clickEmojiEmotionBtn adds the same 1. Of
    // the map only the size is used here, so its names must run from 1 to n for each key to find a
    // token.
    auto picture = std::make_shared<ImageView>(os::gfx::Image::named(imageNameForNumber(i + 1)));
    picture->setFrame(makeRect(0, 0, 30, 30));
    picture->setCenter({23, 30});
    // The picture lies over the key and must let touches through to it.
    picture->setUserInteractionEnabled(false);
    key->addSubview(picture);
    emojiScrollView->addSubview(key);
    keys.push_back(key);
  }
}

void PXEmojiView::clickEmojiEmotionBtn(Button& button) {
  if (auto d = delegate.lock()) d->ChooseEmojiForIndex_ForEmotionName(button.tag(), imageNameForNumber(button.tag() + 1));
}

void PXEmojiView::scrollViewDidEndDecelerating(ScrollView& scrollView) {
  double pageWidth = scrollView.w();
  // The extra point keeps an offset just short of a page from being rounded down: 374.9 at width
  // 375 still gives page 1.
  if (pageWidth > 0) emojiPageControl->setCurrentPage(static_cast<long>(std::floor((scrollView.contentOffset().x + 1) / pageWidth)));
}

// ---------------------------------------------------------------------------------
// PXMoreView

std::shared_ptr<PXMoreView> PXMoreView::init() {
  auto v = std::make_shared<PXMoreView>();
  v->setFrame(makeRect(0, 0, screenWidth(), kHeight));
  v->build();
  return v;
}

void PXMoreView::build() {
  double width = w();
  setBackgroundColor(Color::rgb255(244, 244, 244));
  addSubview(topLine(width));
  // Divides the row as four 60 pt buttons with five gaps. At width 375 the gap is 27 and the three
  // buttons stand at 27, 114 and 201, which leaves the fourth place empty.
  double gap = (width - 240) / 5;
  std::weak_ptr<PXMoreView> weak = std::static_pointer_cast<PXMoreView>(shared_from_this());
  struct MoreButton {
    const char* title;
    const char* normal;
    const char* press;
    std::shared_ptr<PXVerticalButton>* slot;
    void (PXMoreViewDelegate::*op)(Button&);
  };
  MoreButton buttons[] = {{"图片", "btn_more_1_normal", "btn_more_1_press", &pictureButton, &PXMoreViewDelegate::pictureButtonClick},
                  {"拍摄", "btn_more_2_normal", "btn_more_2_press", &shootButton, &PXMoreViewDelegate::shootButtonClick},
                  {"私密播", "btn_more_3_normal", "btn_more_3_press", &privateLiveButton,
                   &PXMoreViewDelegate::privateLiveButtonClick}};
  double x = gap;
  for (auto& s : buttons) {
    auto b = std::make_shared<PXVerticalButton>(makeRect(0, 0, 60, 76));
    b->setTitle_forState(s.title, ControlStateNormal);
    b->setImage_forState(os::gfx::Image::named(s.normal), ControlStateNormal);
    b->setImage_forState(os::gfx::Image::named(s.press), ControlStateSelected);
    b->setOrigin({x, 24});
    x = b->right() + gap;
    // Copied because the lambda outlives the local buttons array that s refers to.
    auto op = s.op;
    b->addAction_forControlEvents(
        [weak, op](Control& c, Event*) {
          auto self = weak.lock();
          if (!self) return;
          if (auto d = self->delegate.lock()) ((*d).*op)(static_cast<Button&>(c));
        },
        ControlEventTouchUpInside);
    addSubview(b);
    *s.slot = b;
  }
}
