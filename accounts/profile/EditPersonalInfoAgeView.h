#pragma once
// EditPersonalInfoAgeView — the profile editor's birthday panel: a date picker (from
// 99 × 365 days ago up to now), the switch that hides the birthday, and the star sign
// of the picker's date. Every change goes to the delegate with the birthday text,
// the age, the star sign's number and name and the date as "yyyy-MM-dd".
//
// The star sign's name shown here and the number sent with the birthday come from
// one rule, so that the row and the server always agree (22 November is 射手座, 11).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/ui/Button.h"
#include "os/ui/DatePicker.h"
#include "os/ui/Label.h"
#include "os/ui/Switch.h"
#include "os/ui/View.h"

class EditBirthdayDelegate {
 public:
  virtual ~EditBirthdayDelegate() = default;
  virtual void changeBirthday_andAge_andConstellation_andIndexPath_andStarName_andBirStr(
      const std::string& birthday, std::int64_t age, std::int64_t constellation, const std::string& starName,
      const std::string& birStr) = 0;
};

class EditPersonalInfoAgeView : public os::ui::View {
  OS_CLASS(EditPersonalInfoAgeView, os::ui::View)
 public:
  static constexpr double kHeight = 313;
  static constexpr double kDayLength = 86400;

  // Loads the panel as its layout resource gives it; call setUp() once it is owned.
  EditPersonalInfoAgeView();
  // Wires the controls and shows `birDate` (or 20 × 365 days ago when it is empty or
  // does not read as a date).
  void setUp();

  std::shared_ptr<os::ui::DatePicker> dataPick;
  std::shared_ptr<os::ui::Switch> ageSwitch;
  std::shared_ptr<os::ui::Label> starLabel;
  std::string birDate;
  std::weak_ptr<EditBirthdayDelegate> delegate;
  // "完成" under the wheels: closes the panel as a tap on the dimmed screen does (the
  // opener sets what closing means).
  std::shared_ptr<os::ui::Button> doneButton;
  std::function<void()> onDone;

  // The picker's date changed (the person turned it).
  void dateChanged();
  // The hide switch changed.
  void switchChanged();

  // The star sign's number of a month and day: the earlier sign up to the day before
  // the later one begins; an impossible month or day gives 1.
  static std::int64_t getConstellation(std::int64_t month, std::int64_t day);
  // Its name (the same rule; "" for a date that does not exist).
  static std::string starNameOfMonth_day(std::int64_t month, std::int64_t day);
  // Whole 365-day years from the date to now.
  static std::int64_t ageOfDate(os::Date date, double now);
  // "yyyy-MM-dd" of a date (the device's time zone, digits as in en_US_POSIX).
  static std::string posixDayText(os::Date date);

 private:
  void report(bool withoutLeadingZeros);
};
