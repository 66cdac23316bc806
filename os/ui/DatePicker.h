#pragma once
// os::ui::DatePicker — the platform's date picker in its date mode: three wheels
// (year, month, day of the device's time zone) around the chosen date, kept between
// an optional earliest and latest date.
//
// pickDate is what a person's turning of the wheels does: the date (moved into the
// allowed range) becomes the picker's and the value-changed event is sent. Setting
// the date in code sends nothing.

#include <memory>
#include <optional>

#include "os/ui/Control.h"
#include "os/ui/PickerView.h"

namespace os::ui {

enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2 };

class DatePicker : public Control, public PickerViewDataSource, public PickerViewDelegate {
  OS_CLASS(DatePicker, Control)
 public:
  static constexpr double kDefaultHeight = 216;

  DatePicker();
  explicit DatePicker(const Rect& frame);

  DatePickerMode datePickerMode() const { return mode_; }
  void setDatePickerMode(DatePickerMode m) { mode_ = m; }

  os::Date date() const { return date_; }
  void setDate(os::Date d) { setDate_animated(d, false); }
  void setDate_animated(os::Date d, bool animated);
  std::optional<os::Date> minimumDate() const { return minimum_; }
  void setMinimumDate(std::optional<os::Date> d);
  std::optional<os::Date> maximumDate() const { return maximum_; }
  void setMaximumDate(std::optional<os::Date> d);

  // The user turns the wheels to this date.
  void pickDate(os::Date d);

  // Year, month (1-12) and day of a date in the device's time zone, and back (noon of
  // that day, so that the day survives daylight-saving shifts).
  struct Day {
    int year = 1970, month = 1, day = 1;
  };
  static Day dayOf(os::Date d);
  static os::Date dateOf(const Day& day);

  const std::shared_ptr<PickerView>& wheels() const { return wheels_; }

  void layoutSubviews() override;

  // The wheels' data (years from the earliest allowed to the latest allowed).
  long numberOfComponentsInPickerView(PickerView& pickerView) override { return 3; }
  long pickerView_numberOfRowsInComponent(PickerView& pickerView, long component) override;
  std::optional<std::string> pickerView_titleForRow_forComponent(PickerView& pickerView, long row,
                                                                 long component) override;
  void pickerView_didSelectRow_inComponent(PickerView& pickerView, long row, long component) override;

 private:
  void build();
  os::Date clamp(os::Date d) const;
  void showDate();
  int firstYear() const;
  int lastYear() const;

  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  os::Date date_;
  std::optional<os::Date> minimum_, maximum_;
  std::shared_ptr<PickerView> wheels_;
  bool wired_ = false;
};

}  // namespace os::ui
