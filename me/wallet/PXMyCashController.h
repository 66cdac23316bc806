#pragma once
// PXMyCashController — "我的收益", the income screen: the Kernix balance, the cash
// still withdrawable in total and today ("score.getWithdrawInfo", reloaded every
// time the screen appears), and the Kernix a typed withdrawal amount costs at the
// server's rate. It leads to the real-name page (withdraw button), the withdrawal
// explanation page, the withdrawal history and the Kernix exchange.
//
// PXMyCrashModel — the withdrawal information, filled from the reply's top level.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/base/PXBaseViewController.h"
#include "app/base/PXCommonButton.h"
#include "framework/model/KRModel.h"
#include "me/PXClearNavigationBar.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"

class PXMyCrashModel : public KRModel {
  OS_CLASS(PXMyCrashModel, KRModel)
 public:
  std::int64_t remainScore = 0;
  std::int64_t remainTotalAmt = 0;
  std::int64_t remainTodayAmt = 0;
  double rate = 0;  // Kernix per unit of cash (a single-precision figure)
  bool boundFlag = false;
  bool followFlag = false;
  os::Value followUrl;
};

class PXMyCashController : public PXBaseViewController, public os::ui::TextFieldDelegate {
  OS_CLASS(PXMyCashController, PXBaseViewController)
 public:
  std::shared_ptr<os::ui::Label> MyKernixLabel;
  std::shared_ptr<os::ui::Label> totalCrashLabel;
  std::shared_ptr<os::ui::Label> todayCrashLabel;
  std::shared_ptr<os::ui::Label> reduceKernixLabel;
  std::shared_ptr<os::ui::TextField> textField;
  std::shared_ptr<PXCommonButton> withdrawButton;
  std::shared_ptr<os::ui::Button> withdrawDecsButton;
  std::shared_ptr<os::ui::Button> exchangeButton;
  std::shared_ptr<PXMyCrashModel> crashModel;
  std::int64_t remainScore = 0;
  std::int64_t maxCount = 0;
  std::function<void(std::int64_t)> updateCashCount;
  void setUpdateCashCount(std::function<void(std::int64_t)> block) { updateCashCount = std::move(block); }

  void setUI() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void addNotificationObserver() override;

  void getCashInfo();
  void configCrashInfo(const std::shared_ptr<PXMyCrashModel>& model);
  void textFieldTextDidChange();
  void textDidChanged();
  void withdrawButtonClick();
  void withdrawDecsButtonClick();
  void exchangeDiamond();
  void withdrawRecord();

  bool textField_shouldChangeCharactersInRange_replacementString(os::ui::TextField& field, os::ui::TextRange16 range,
                                                                 const std::string& replacement) override;

  // The amount a text reads as (a decimal integer from its start, leading spaces and
  // a sign allowed; 0 when no number starts it).
  static std::int64_t amountOfText(const std::string& text);
  // The Kernix a withdrawal of that amount costs: amount × rate in single precision,
  // truncated toward zero.
  static std::int64_t kernixCost(std::int64_t amount, float rate);

  void viewWillDisappear(bool animated) override;

 private:
  // The header picture runs under a see-through navigation bar while shown.
  PXClearNavigationBar clearBar_;
};
