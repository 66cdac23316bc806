/*
 * Shows a date on three wheels and turns the chosen rows back into a date. The wheels' row counts,
 * titles and selected rows are all derived from date_ and the two limits. A date set in code is
 * clamped and shown; a turned wheel is read back as a day, capped to the month's length and passed
 * to pickDate, which also sends the event. The wheels are connected on the first layout or pick,
 * since shared_from_this cannot be used in the constructor.
 */
#include "os/ui/DatePicker.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "os/runloop/Clock.h"

namespace os::ui {

OS_REGISTER(DatePicker) {}

namespace {
int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    // Century years are leap years only when divisible by 400: 2000 has 29 days in February, 1900
    // has 28.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return days[std::clamp(month, 1, 12) - 1];
}
}  // namespace

DatePicker::DatePicker() : DatePicker(makeRect(0, 0, 320, kDefaultHeight)) {}

DatePicker::DatePicker(const Rect& frame) : Control(frame) {
  setOpaque(false);
  date_ = os::Date{os::Clock::now()};
  wheels_ = std::make_shared<PickerView>(makeRect(0, 0, frame.width(), frame.height()));
  wheels_->setShowsSelectionIndicator(true);
  wheels_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  addSubview(wheels_);
}

DatePicker::Day DatePicker::dayOf(os::Date d) {
  // Rounds down before 1970 too: -0.5 becomes second -1, where a plain cast would give 0.
  std::time_t t = static_cast<std::time_t>(std::floor(d.seconds));
  std::tm tm{};
  localtime_r(&t, &tm);
  return Day{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// The time of day is not kept: a date set to 15:30 becomes 12:00 once a wheel is turned.
os::Date DatePicker::dateOf(const Day& day) {
  std::tm tm{};
  tm.tm_year = day.year - 1900;
  tm.tm_mon = day.month - 1;
  tm.tm_mday = day.day;
  tm.tm_hour = 12;
  // A negative value makes mktime work out itself whether daylight-saving time applies.
  tm.tm_isdst = -1;
  return os::Date{static_cast<double>(std::mktime(&tm))};
}

void DatePicker::build() {
  if (wired_) return;
  // Set before the wheels are touched, so wiring cannot start a second time from within.
  wired_ = true;
  auto self = std::static_pointer_cast<DatePicker>(shared_from_this());
  wheels_->setDataSource(std::static_pointer_cast<PickerViewDataSource>(self));
  wheels_->setDelegate(std::static_pointer_cast<PickerViewDelegate>(self));
  wheels_->reloadAllComponents();
  showDate();
}

os::Date DatePicker::clamp(os::Date d) const {
  if (minimum_ && d.seconds < minimum_->seconds) d = *minimum_;
  // Applied last, so the maximum wins if the limits are crossed.
  if (maximum_ && d.seconds > maximum_->seconds) d = *maximum_;
  return d;
}

void DatePicker::setDate_animated(os::Date d, bool) {
  date_ = clamp(d);
  if (wired_) showDate();
}

void DatePicker::setMinimumDate(std::optional<os::Date> d) {
  minimum_ = d;
  // The date may move here without an event being sent.
  date_ = clamp(date_);
  if (wired_) {
    wheels_->reloadAllComponents();
    showDate();
  }
}

void DatePicker::setMaximumDate(std::optional<os::Date> d) {
  maximum_ = d;
  date_ = clamp(date_);
  if (wired_) {
    wheels_->reloadAllComponents();
    showDate();
  }
}

void DatePicker::pickDate(os::Date d) {
  // Lets a pick work before the first layout.
  build();
  setDate_animated(d, true);
  sendActionsForControlEvents(ControlEventValueChanged);
}

int DatePicker::firstYear() const {
  int y = dayOf(date_).year;
  // Without a minimum the range follows the date: 2024 starts at 1924. Taking the smaller year
  // keeps the row from going negative when crossed limits leave the date before the minimum.
  return minimum_ ? std::min(y, dayOf(*minimum_).year) : y - 100;
}

int DatePicker::lastYear() const {
  int y = dayOf(date_).year;
  return maximum_ ? std::max(y, dayOf(*maximum_).year) : y + 100;
}

void DatePicker::showDate() {
  Day day = dayOf(date_);
  wheels_->reloadComponent(2);  // the month's length may have changed
  wheels_->selectRow_inComponent_animated(day.year - firstYear(), 0, false);
  wheels_->selectRow_inComponent_animated(day.month - 1, 1, false);
  wheels_->selectRow_inComponent_animated(day.day - 1, 2, false);
}

long DatePicker::pickerView_numberOfRowsInComponent(PickerView&, long component) {
  if (component == 0) return lastYear() - firstYear() + 1;
  if (component == 1) return 12;
  Day day = dayOf(date_);
  return daysInMonth(day.year, day.month);
}

std::optional<std::string> DatePicker::pickerView_titleForRow_forComponent(PickerView&, long row, long component) {
  if (component == 0) return std::to_string(firstYear() + row) + "年";
  if (component == 1) return std::to_string(row + 1) + "月";
  return std::to_string(row + 1) + "日";
}

void DatePicker::pickerView_didSelectRow_inComponent(PickerView& wheels, long, long) {
  // Rows count from firstYear, which can depend on date_, so the year is computed before pickDate
  // changes the date.
  Day day{firstYear() + static_cast<int>(std::max(0L, wheels.selectedRowInComponent(0))),
          static_cast<int>(wheels.selectedRowInComponent(1)) + 1, 1};
  // With January 31 showing, turning to February 2023 gives min(31, 28), so the 28th, instead of
  // spilling into March.
  day.day = std::min(static_cast<int>(wheels.selectedRowInComponent(2)) + 1, daysInMonth(day.year, day.month));
  pickDate(dateOf(day));
}

void DatePicker::layoutSubviews() {
  Control::layoutSubviews();
  build();
}

}  // namespace os::ui
