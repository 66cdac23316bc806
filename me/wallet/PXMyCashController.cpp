/*
 * Shows the Kernix balance and the withdrawable amounts, and works out what a typed amount would
 * cost in Kernix. The figures are requested at each appearance, so a balance changed on the
 * exchange screen is renewed on return. The reply sets remainScore and crashModel; textDidChanged
 * takes the rate from that model, so the cost reads 0 until a reply has come. The length of the
 * amount is limited in two steps, by the text field's delegate before a change and by the
 * notification handler after it.
 */
#include "me/wallet/PXMyCashController.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "app/net/APIServer.h"
#include "app/net/Api.h"
#include "app/share/PXWebViewController.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "me/wallet/PXExchangeDiamondViewController.h"
#include "me/wallet/PXIdentificationController.h"
#include "me/wallet/PXWithDrawRecordController.h"
#include "os/core/Text.h"
#include "os/runloop/Bind.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

// The keys are looked up at the top level of the reply, since getCashInfo passes the whole
// dictionary to the model.
OS_REGISTER(PXMyCrashModel) {
  c.property("remainScore", &PXMyCrashModel::remainScore);
  c.property("remainTotalAmt", &PXMyCrashModel::remainTotalAmt);
  c.property("remainTodayAmt", &PXMyCrashModel::remainTodayAmt);
  c.property("rate", &PXMyCrashModel::rate);
  c.property("boundFlag", &PXMyCrashModel::boundFlag);
  c.property("followFlag", &PXMyCrashModel::followFlag);
  c.property("followUrl", &PXMyCrashModel::followUrl, "NSString");
}
OS_REGISTER(PXMyCashController) {}

namespace {

// The frame is 6 points higher than the font size: the 30-point balance gets 36 and ends at 72,
// above the line at 90.
std::shared_ptr<Label> cashFigureLabel(double x, double y, double w, double size) {
  auto label = std::make_shared<Label>(makeRect(x, y, w, size + 6));
  label->setFont(os::gfx::Font::systemFont(size));
  label->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  label->setTextAlignment(TextAlignment::Center);
  return label;
}

std::shared_ptr<Label> cashCaption(double x, double y, double w, const std::string& text) {
  auto label = std::make_shared<Label>(makeRect(x, y, w, 16));
  label->setFont(os::gfx::Font::systemFont(12));
  label->setTextColor(PXAppUtils::colorWithHexString("#808080"));  // readable on white
  label->setTextAlignment(TextAlignment::Center);
  label->setText(text);
  return label;
}

}  // namespace

// Reads the whole number at the start of the text and ignores what follows: "12.5" gives 12, "-3"
// gives -3, and an empty text or one that starts with a letter gives 0.
std::int64_t PXMyCashController::amountOfText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  // The increment steps over either sign, but only a minus sets negative.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t n = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Tested before multiplying: up to this bound n * 10 + 9 still fits, so no digit can overflow.
    // Beyond it the remaining digits are dropped and the number read so far is kept.
    if (n > (std::numeric_limits<std::int64_t>::max() - 9) / 10) break;
    n = n * 10 + (text[i] - '0');
  }
  return negative ? -n : n;
}

// The fraction is cut off, not rounded: 7 at a rate of 1.5 makes 10.5 and gives 10. An infinite or
// NaN product gives 0, because converting it to an integer would be undefined.
std::int64_t PXMyCashController::kernixCost(std::int64_t amount, float rate) {
  float product = static_cast<float>(amount) * rate;
  if (!std::isfinite(product)) return 0;
  return static_cast<std::int64_t>(std::trunc(product));
}

void PXMyCashController::setUI() {
  PXBaseViewController::setUI();
  setTitle("我的收益");
  auto v = view();
  double w = v->bounds().width();
  v->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));

  // The bar's background is hidden on this screen: the band behind it carries the
  // white title and "提现记录".
  auto band = std::make_shared<ImageView>(os::gfx::Image::named("bg_shouyi"));
  band->setFrame(makeRect(0, 0, w, 64));
  band->setContentMode(ContentMode::ScaleToFill);
  v->addSubview(band);

  // The views added to it are placed relative to its own origin: the caption at 16 lies 64 + 16 =
  // 80 points down the page.
  auto top = std::make_shared<View>(makeRect(0, 64, w, 150));
  top->setBackgroundColor(Color::white());
  top->addSubview(cashCaption(0, 16, w, "Kernix余额"));
  MyKernixLabel = cashFigureLabel(0, 36, w, 30);
  top->addSubview(MyKernixLabel);
  auto line = std::make_shared<View>(makeRect(0, 90, w, 0.5));
  line->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  top->addSubview(line);
  auto split = std::make_shared<View>(makeRect(w / 2, 100, 0.5, 40));
  split->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  top->addSubview(split);
  top->addSubview(cashCaption(0, 100, w / 2, "可提现总额(元)"));
  top->addSubview(cashCaption(w / 2, 100, w / 2, "今日可提现(元)"));
  totalCrashLabel = cashFigureLabel(0, 118, w / 2, 16);
  todayCrashLabel = cashFigureLabel(w / 2, 118, w / 2, 16);
  top->addSubview(totalCrashLabel);
  top->addSubview(todayCrashLabel);
  v->addSubview(top);

  textField = std::make_shared<TextField>(makeRect(12, 226, w - 24, 44));
  textField->setBackgroundColor(Color::white());
  // No border: without a margin of its own the amount and its placeholder would touch
  // the field's left edge.
  textField->setLeftView(std::make_shared<View>(makeRect(0, 0, 10, 44)));
  textField->setLeftViewMode(TextFieldViewMode::Always);
  textField->setPlaceholder("请输入提现金额(元)");
  textField->setKeyboardType(KeyboardType::NumberPad);
  textField->setDelegate(weakSelf<PXMyCashController>());
  v->addSubview(textField);
  reduceKernixLabel = std::make_shared<Label>(makeRect(12, 276, w - 24, 20));
  reduceKernixLabel->setFont(os::gfx::Font::systemFont(13));
  reduceKernixLabel->setTextColor(PXAppUtils::colorWithHexString("#707070"));  // readable on the grey page
  reduceKernixLabel->setText("消耗Kernix：0");
  v->addSubview(reduceKernixLabel);

  std::weak_ptr<PXMyCashController> weak = weakSelf<PXMyCashController>();
  // Turns a member function into a button handler, so the four buttons of this screen share one
  // wrapper. It holds the screen weakly: the views belong to the screen, and a strong reference
  // from them would keep it alive for good.
  auto action = [weak](void (PXMyCashController::*m)()) {
    return [weak, m](Control&, Event*) {
      if (auto self = weak.lock()) ((*self).*m)();
    };
  };
  withdrawButton = std::make_shared<PXCommonButton>(makeRect(12, 310, w - 24, 44));
  withdrawButton->setTitle_forState("提现", ControlStateNormal);
  withdrawButton->addAction_forControlEvents(action(&PXMyCashController::withdrawButtonClick), ControlEventTouchUpInside);
  v->addSubview(withdrawButton);
  // Drawn like the withdraw button: the white-outlined one is drawn for a dark
  // background, and white words on the light green fill are too faint.
  exchangeButton = std::make_shared<PXCommonButton>(makeRect(12, 364, w - 24, 44));
  exchangeButton->setTitle_forState("Kernix兑换钻石", ControlStateNormal);
  exchangeButton->addAction_forControlEvents(action(&PXMyCashController::exchangeDiamond), ControlEventTouchUpInside);
  v->addSubview(exchangeButton);
  // On a white strip: the green words are too faint on the page's grey.
  auto strip = std::make_shared<View>(makeRect(0, 416, w, 28));
  strip->setBackgroundColor(Color::white());
  v->addSubview(strip);
  withdrawDecsButton = std::make_shared<Button>(makeRect(0, 420, w, 20));
  withdrawDecsButton->setTitle_forState("提现说明", ControlStateNormal);
  withdrawDecsButton->setTitleColor_forState(PXAppUtils::colorWithHexString("#0eaa22"), ControlStateNormal);
  withdrawDecsButton->addAction_forControlEvents(action(&PXMyCashController::withdrawDecsButtonClick),
                                                 ControlEventTouchUpInside);
  v->addSubview(withdrawDecsButton);

  auto record = std::make_shared<Button>(makeRect(0, 0, 70, 30));
  record->setTitle_forState("提现记录", ControlStateNormal);
  record->titleLabel()->setFont(os::gfx::Font::boldSystemFont(16));
  record->addAction_forControlEvents(action(&PXMyCashController::withdrawRecord), ControlEventTouchUpInside);
  navigationItem()->setRightBarButtonItem(BarButtonItem::withCustomView(record));

  // A tap anywhere ends the amount's editing.
  auto tap = std::make_shared<TapGestureRecognizer>();
  // It leaves the touches to the views under it, so a tapped field still takes the
  // keyboard (the tap ends the editing first, then the field begins its own).
  tap->setCancelsTouchesInView(false);
  tap->addAction(os::bindWeak(weak, [](PXMyCashController& self, GestureRecognizer&) {
    self.view()->endEditing(true);
  }));
  v->addGestureRecognizer(tap);
}

void PXMyCashController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  // The limit on the amount's length, in UTF-16 units. A value of 0 would switch off both the
  // delegate's check and the later cut.
  maxCount = 8;
}

void PXMyCashController::viewWillAppear(bool animated) {
  PXBaseViewController::viewWillAppear(animated);
  clearBar_.begin(navigationController());
  getCashInfo();
}

// The handler does not look at the notification; it reads this screen's own textField, whichever
// field the change came from.
void PXMyCashController::addNotificationObserver() {
  os::NotificationCenter::defaultCenter().addObserver(
      shared_from_this(), TextField::kTextDidChangeNotification,
      os::bindWeak(this, [](PXMyCashController& self, const os::Notification&) {
        self.textFieldTextDidChange();
      }));
}

void PXMyCashController::getCashInfo() {
  // The reply is bound to the screen weakly, as its figures are of use only while the screen
  // exists.
  api::post("score.getWithdrawInfo", os::Dictionary{{"uid", PXUserInfoManager::currentUid()}},
            weakSelf<PXMyCashController>(), [](const std::shared_ptr<PXMyCashController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              self->remainScore = r.dict.get("remainScore").toInt();
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // The model is stored before the labels are set, and from then on textDidChanged
              // uses its rate for each edit.
              self->crashModel = KRModel::modelWithDictionary<PXMyCrashModel>(os::Value(r.dict));
              self->configCrashInfo(self->crashModel);
              // An optional callback that passes the new balance on, run after the screen's own
              // labels have been updated.
              if (self->updateCashCount) self->updateCashCount(self->remainScore);
            });
}

void PXMyCashController::configCrashInfo(const std::shared_ptr<PXMyCrashModel>& model) {
  if (!model) return;
  MyKernixLabel->setText(std::to_string(remainScore));
  totalCrashLabel->setText(std::to_string(model->remainTotalAmt));
  todayCrashLabel->setText(std::to_string(model->remainTodayAmt));
}

// Returns whether the edit may happen. The test looks at where the replaced range ends in the old
// text, not at the length of the result: with a limit of 8, a digit typed after 8 others still
// passes, as 8 + 0 <= 8, and textFieldTextDidChange then cuts the ninth.
bool PXMyCashController::textField_shouldChangeCharactersInRange_replacementString(TextField& field, TextRange16 range,
                                                                                   const std::string& replacement) {
  if (maxCount < 1) return true;
  // Marked text is still being composed by an input method, and an empty replacement is a
  // deletion; neither is held back.
  if (field.markedTextRange() || replacement.empty()) return true;
  // Only a single space on its own is refused. A pasted "1 2" passes, and amountOfText reads it as
  // 1.
  return static_cast<std::int64_t>(range.location + range.length) <= maxCount && replacement != " ";
}

void PXMyCashController::textFieldTextDidChange() {
  if (!textField) return;
  // Text still being composed is left uncut so that the composition is not disturbed. Otherwise
  // the first maxCount units stay: "1234567890" becomes "12345678". The cost is worked out after
  // the cut, so it matches what the field shows.
  if (maxCount != 0 && !textField->markedTextRange()) {
    std::string text = textField->text();
    if (static_cast<std::int64_t>(os::text::utf16Length(text)) > maxCount)
      textField->setText(os::text::substringUtf16(text, {0, static_cast<std::size_t>(maxCount)}));
  }
  textDidChanged();
}

void PXMyCashController::textDidChanged() {
  // Without a model the rate is 0 and so is the cost. With a rate of 100, a typed 12 shows 1200.
  float rate = crashModel ? static_cast<float>(crashModel->rate) : 0.0f;
  std::int64_t cost = kernixCost(amountOfText(textField->text()), rate);
  reduceKernixLabel->setText("消耗Kernix：" + std::to_string(cost));
}

void PXMyCashController::withdrawButtonClick() {
  if (auto nav = navigationController()) nav->pushViewController_animated(std::make_shared<PXIdentificationController>(), true);
}

void PXMyCashController::withdrawDecsButtonClick() {
  auto web = std::make_shared<PXMyWebViewController>();
  web->navTitle = "提现说明";
  web->url = "http://" + PXAPIHost() + "/mobile/helper/account/acount11.html";
  if (auto nav = navigationController()) nav->pushViewController_animated(web, true);
}

// Each tap makes a new screen, which loads its own catalog and balance; the balance here is not
// handed over.
void PXMyCashController::exchangeDiamond() {
  if (auto nav = navigationController())
    nav->pushViewController_animated(std::make_shared<PXExchangeDiamondViewController>(), true);
}

void PXMyCashController::withdrawRecord() {
  if (auto nav = navigationController())
    nav->pushViewController_animated(std::make_shared<PXWithDrawRecordController>(), true);
}

void PXMyCashController::viewWillDisappear(bool animated) {
  PXBaseViewController::viewWillDisappear(animated);
  // Pairs with begin() in viewWillAppear, so the bar is given back before a pushed screen takes
  // over and cleared again on return.
  clearBar_.end();
}
