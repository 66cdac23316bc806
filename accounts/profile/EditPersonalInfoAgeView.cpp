/*
 * Lets the user pick a birthday and reports it to a delegate with the age, the star sign and its
 * name. The owner sets birDate, the delegate and onDone, then calls setUp(), which gives the
 * picker its range and starting day and connects the controls. After that, moving the picker or
 * turning the switch off goes through report(), while turning the switch on reports an empty
 * birthday. The static helpers do the date arithmetic and keep no state.
 */
#include "accounts/profile/EditPersonalInfoAgeView.h"

#include <cmath>
#include <cstdio>

#include "accounts/public/PXEditInfo.h"
#include "app/utils/PXAppUtils.h"
#include "os/runloop/Clock.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

OS_REGISTER(EditPersonalInfoAgeView) {}

namespace {
// The first day of the later sign in each month.
constexpr int kLaterFrom[12] = {20, 19, 21, 20, 21, 22, 23, 23, 23, 24, 22, 22};

// The year is not known here, so 29 February is accepted in any year. The month check also guards
// the index into kLaterFrom.
bool dayExists(std::int64_t month, std::int64_t day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (month == 2 && day >= 30) return false;
  if ((month == 4 || month == 6 || month == 9 || month == 11) && day == 31) return false;
  return true;
}
}  // namespace

// Signs are numbered 1 to 12 by the month in which they begin. 20 January gives 1 and 19 January
// gives 12; 20 March is before the 21st and gives 2. A day that does not exist gives 1, so callers
// who must notice that should use starNameOfMonth_day(), which returns empty text.
std::int64_t EditPersonalInfoAgeView::getConstellation(std::int64_t month, std::int64_t day) {
  if (!dayExists(month, day)) return 1;
  bool later = day >= kLaterFrom[month - 1];
  // Month m's earlier sign is m - 1 (January's is 12), its later sign m.
  if (later) return month;
  return month == 1 ? 12 : month - 1;
}

std::string EditPersonalInfoAgeView::starNameOfMonth_day(std::int64_t month, std::int64_t day) {
  if (!dayExists(month, day)) return std::string();
  return PXEditInfo::starSignName(getConstellation(month, day));
}

// A year is taken as 365 days and the fraction is cut off: 7300 days give 20, 7299 give 19.
std::int64_t EditPersonalInfoAgeView::ageOfDate(os::Date date, double now) {
  return static_cast<std::int64_t>(std::trunc((now - date.seconds) / (365 * kDayLength)));
}

std::string EditPersonalInfoAgeView::posixDayText(os::Date date) {
  auto d = DatePicker::dayOf(date);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// Only builds and places the controls; nothing reacts until setUp() connects them.
EditPersonalInfoAgeView::EditPersonalInfoAgeView() : View(makeRect(0, 0, Screen::main().bounds().width(), kHeight)) {
  double w = width();
  setBackgroundColor(Color::white());
  starLabel = std::make_shared<Label>(makeRect(15, 10, w / 2, 30));
  starLabel->setFont(Font::systemFont(15));
  starLabel->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  auto hideLabel = std::make_shared<Label>(makeRect(w - 160, 10, 90, 30));
  hideLabel->setText("隐藏生日");
  hideLabel->setFont(Font::systemFont(14));
  hideLabel->setTextAlignment(TextAlignment::Right);
  hideLabel->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  ageSwitch = std::make_shared<Switch>(makeRect(w - 64, 10, 51, 31));
  dataPick = std::make_shared<DatePicker>(makeRect(0, 60, w, DatePicker::kDefaultHeight));
  dataPick->setDatePickerMode(DatePickerMode::Date);
  addSubview(starLabel);
  addSubview(hideLabel);
  addSubview(ageSwitch);
  addSubview(dataPick);
  doneButton = Button::buttonWithType(ButtonType::Custom);
  doneButton->setFrame(makeRect(w - 80, 60 + DatePicker::kDefaultHeight + 2, 70, 33));
  doneButton->setTitle_forState("完成", ControlStateNormal);
  doneButton->setTitleColor_forState(PXAppUtils::colorWithHexString("#19CE30"), ControlStateNormal);
  doneButton->titleLabel()->setFont(Font::systemFont(16));
  addSubview(doneButton);
}

void EditPersonalInfoAgeView::setUp() {
  // One reading of the clock serves all three dates, so the limits and the default agree. The
  // range uses the same 365-day years as ageOfDate(), which makes 99 the highest age on offer.
  double now = os::Clock::now();
  dataPick->setMinimumDate(os::Date{now - 99 * 365 * kDayLength});
  dataPick->setMaximumDate(os::Date{now});
  os::Date shown{now - 20 * 365 * kDayLength};
  // A birthday that cannot be split, or whose month and day do not exist, leaves the default of 20
  // years ago.
  if (auto day = PXEditInfo::splitBirday(birDate); day && dayExists(day->month, day->day))
    shown = DatePicker::dateOf({static_cast<int>(day->year), static_cast<int>(day->month), static_cast<int>(day->day)});
  dataPick->setDate(shown);
  // Read back from the picker, so that the label names the sign of the day the picker really
  // holds.
  auto d = DatePicker::dayOf(dataPick->date());
  starLabel->setText(starNameOfMonth_day(d.month, d.day));
  dataPick->addAction_forControlEvents(
      os::bindWeak(this, [](EditPersonalInfoAgeView& s, Control&, Event*) { s.dateChanged(); }), ControlEventValueChanged);
  doneButton->addAction_forControlEvents(
      os::bindWeak(this, [](EditPersonalInfoAgeView& s, Control&, Event*) {
        if (s.onDone) s.onDone();
      }),
      ControlEventTouchUpInside);
  ageSwitch->addAction_forControlEvents(
      os::bindWeak(this, [](EditPersonalInfoAgeView& s, Control&, Event*) { s.switchChanged(); }),
      ControlEventValueChanged);
}

// Both forms describe the same day: 5 March 2001 is 2001年3月5日 without leading zeros and
// 2001年03月05日 with them. The last argument to the delegate is 2001-03-05 either way. The label is
// updated even when the delegate has gone.
void EditPersonalInfoAgeView::report(bool withoutLeadingZeros) {
  os::Date date = dataPick->date();
  auto d = DatePicker::dayOf(date);
  std::string name = starNameOfMonth_day(d.month, d.day);
  starLabel->setText(name);
  char text[64];
  if (withoutLeadingZeros) std::snprintf(text, sizeof text, "%d年%d月%d日", d.year, d.month, d.day);
  else std::snprintf(text, sizeof text, "%04d年%02d月%02d日", d.year, d.month, d.day);
  if (auto del = delegate.lock())
    del->changeBirthday_andAge_andConstellation_andIndexPath_andStarName_andBirStr(
        text, ageOfDate(date, os::Clock::now()), getConstellation(d.month, d.day), name, posixDayText(date));
}

void EditPersonalInfoAgeView::dateChanged() { report(false); }

// On means the birthday is hidden: the delegate gets empty texts and zeros, while the picker keeps
// its day. Turning the switch off can therefore report that same day again, this time without
// leading zeros.
void EditPersonalInfoAgeView::switchChanged() {
  if (ageSwitch->isOn()) {
    if (auto del = delegate.lock())
      del->changeBirthday_andAge_andConstellation_andIndexPath_andStarName_andBirStr("", 0, 0, "", "");
    return;
  }
  report(true);
}
