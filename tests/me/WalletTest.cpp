// The income screen, the withdrawal history, the real-name page and the Kernix
// exchange against the devserver's wallet, and the arithmetic they show.

#include <gtest/gtest.h>

#include <cmath>

#include "me/wallet/PXExchangeDiamondViewController.h"
#include "me/wallet/PXExchangeRecordViewController.h"
#include "me/wallet/PXIdentificationController.h"
#include "me/wallet/PXMyCashController.h"
#include "me/wallet/PXWithDrawRecordController.h"
#include "os/system/UserDefaults.h"
#include "os/ui/Render.h"
#include "os/ui/Window.h"
#include "tests/me/MeFixture.h"
#include "tests/support/app/ReferencePicture.h"

namespace wallet_test {

using devserver::world::kDemoUid;

class WalletTest : public px::test::MeTest {
 protected:
  WalletTest() { signInAs(kDemoUid); }
};

TEST(WalletArithmeticTest, WithdrawalCostIsTheAmountTimesTheRateTruncatedTowardZero) {
  struct Case {
    const char* text;
    float rate;
    std::int64_t amount, cost;
  } cases[] = {
      {"3", 1.5f, 3, 4},        // 4.5 truncated
      {"100", 10.0f, 100, 1000},
      {"  12abc", 2.5f, 12, 30},  // leading spaces, a number from the start
      {"-3", 1.5f, -3, -4},       // toward zero
      {"abc", 10.0f, 0, 0},       // no number starts it
      {"7", 0.0f, 7, 0},          // before the first reply the rate is 0
      {"99999999", 0.1f, 99999999, 10000000},  // single precision: 9999999.9 rounds up as a float
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PXMyCashController::amountOfText(c.text), c.amount);
    EXPECT_EQ(PXMyCashController::kernixCost(c.amount, c.rate), c.cost);
  }
}

TEST(WalletArithmeticTest, RealNamePageChecksThePhoneAndTheIdNumber) {
  struct Case {
    const char* text;
    bool phone, id;
  } cases[] = {
      {"13912345678", true, false},  {"15412345678", false, false}, {"13491234567", true, false},
      {"17012345678", false, false}, {"1391234567", false, false},  {"123456789012345", false, true},
      {"12345678901234567X", false, true}, {"12345678901234567x", false, false}, {"1234567890123456789", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PXIdentificationController::validatePhone(c.text), c.phone);
    EXPECT_EQ(PXIdentificationController::validateIDnumber(c.text), c.id);
  }
}

namespace {
// The navigation bar's background is see-through (the screen's picture runs under it).
bool barIsClear(const std::shared_ptr<os::ui::NavigationController>& nav) {
  auto image = nav->navigationBar()->backgroundImage();
  return image && image->pixelAt(0, 0).a == 0;
}
// A list screen's header picture starts at the top of the window, under the bar.
bool headerRunsUnderTheBar(os::ui::TableView& table) {
  auto header = table.tableHeaderView();
  return header && std::abs(header->convertPoint_toView({0, 0}, nullptr).y) < 0.5;
}
}  // namespace

// A finger's tap on the middle of a view, through the window as a touch comes.
void fingerTap(os::ui::Window& window, const os::ui::View& v) {
  os::Rect r = v.convertRect_toView(v.bounds(), nullptr);
  window.tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
}

TEST_F(WalletTest, IncomeShowsTheServersFiguresAndTheCostOfTypedAmounts) {
  auto cash = std::make_shared<PXMyCashController>();
  std::vector<std::int64_t> handed;
  cash->setUpdateCashCount([&](std::int64_t v) { handed.push_back(v); });
  auto nav = show(cash);
  waitForCommand("score.getWithdrawInfo");
  EXPECT_TRUE(barIsClear(nav));
  EXPECT_EQ(cash->MyKernixLabel->text(), "8800");
  EXPECT_EQ(cash->totalCrashLabel->text(), "880");
  EXPECT_EQ(cash->todayCrashLabel->text(), "880");
  EXPECT_EQ(handed, std::vector<std::int64_t>{8800});

  // A finger on the amount field gives it the keyboard, although a tap on the page
  // ends the editing; a tap beside it takes the keyboard away again.
  fingerTap(*window(), *cash->textField);
  EXPECT_TRUE(cash->textField->isFirstResponder());
  window()->tap({187, 600});
  EXPECT_FALSE(cash->textField->isFirstResponder());

  // The amount starts where its placeholder did, off the field's edge.
  EXPECT_TRUE(px::test::textStartsWhereItsPlaceholderDid(*cash->textField, "35"));

  // Eight digits at most; a single space is refused; the cost follows the rate (10).
  type(cash->textField, "123456789");
  EXPECT_EQ(cash->textField->text(), "12345678");
  clearAndType(cash->textField, "35");
  type(cash->textField, " ");
  EXPECT_EQ(cash->textField->text(), "35");
  EXPECT_EQ(cash->reduceKernixLabel->text(), "消耗Kernix：350");

  // The exchange: "取消" sends nothing, "确定" one exchange.handle with the chosen code.
  tap(cash->exchangeButton);
  loop().advance(1);
  auto exchange = std::dynamic_pointer_cast<PXExchangeDiamondViewController>(nav->topViewController());
  ASSERT_TRUE(exchange);
  waitForCommand("exchange.getCatalog");
  EXPECT_TRUE(barIsClear(nav));
  EXPECT_TRUE(headerRunsUnderTheBar(*exchange->tableView()));
  ASSERT_EQ(exchange->dataArr.size(), 4u);
  EXPECT_EQ(exchange->remainKernixLabel->numLabel->text(), "8800");
  exchange->tableView()->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<PXExchangeDiamondCell>(
      exchange->tableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(1, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->kernixBtn->titleForState(os::ui::ControlStateNormal).value_or(""), "600Kernix");
  tap(cell->kernixBtn);
  ASSERT_TRUE(exchange->shownAlert());
  EXPECT_EQ(exchange->shownAlert()->message(), "是否用600Kernix兑换62钻石？");
  ASSERT_TRUE(exchange->shownAlert()->tapButtonWithTitle("取消"));
  exchange->tableView_didSelectRowAtIndexPath(*exchange->tableView(), os::ui::IndexPath::forRow(1, 0));
  ASSERT_TRUE(exchange->shownAlert()->tapButtonWithTitle("确定"));
  waitForCommand("exchange.handle");
  EXPECT_EQ(callCount("exchange.handle"), 1u);
  EXPECT_EQ(lastParams("exchange.handle").get("code").toInt(), 2);
  // The balance shown is the server's.
  EXPECT_EQ(exchange->remainKernixLabel->numLabel->text(), "8200");
  EXPECT_EQ(wallet().kernix(kDemoUid), 8200);
  EXPECT_EQ(wallet().diamonds(kDemoUid), 1062);
  auto done = exchange->shownAlert();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->message(), "兑换成功！您的钻石余额为1062。");
  ASSERT_TRUE(done->tapButtonWithTitle("确定"));
  settle();
  EXPECT_EQ(callCount("exchange.handle"), 1u);

  // A package the balance cannot pay: the server's refusal, nothing changes.
  wallet().setKernix(kDemoUid, 50);
  exchange->choosePackage(0);
  ASSERT_TRUE(exchange->shownAlert()->tapButtonWithTitle("确定"));
  waitForCommand("exchange.handle", 2);
  EXPECT_TRUE(toastSoon("Kernix余额不足"));
  EXPECT_EQ(exchange->remainKernixLabel->numLabel->text(), "8200");

  // The history: the exchange made, the total obtained.
  exchange->exchangeRecord();
  loop().advance(1);
  auto records = std::dynamic_pointer_cast<PXExchangeRecordViewController>(nav->topViewController());
  ASSERT_TRUE(records);
  waitForCommand("exchange.getRecords");
  ASSERT_EQ(records->dataArr.size(), 1u);
  EXPECT_TRUE(barIsClear(nav));
  EXPECT_TRUE(headerRunsUnderTheBar(*records->tableView()));
  EXPECT_EQ(records->dataArr[0]->cost, 62);
  EXPECT_EQ(records->exchangeDiamondLabel->numLabel->text(), "62");

  // Back on the income screen the figures reload and reach the opener again.
  nav->popToViewController_animated(cash, false);
  loop().advance(1);
  waitForCommand("score.getWithdrawInfo", 2);
  EXPECT_EQ(handed, (std::vector<std::int64_t>{8800, 50}));
  EXPECT_EQ(cash->MyKernixLabel->text(), "50");
  EXPECT_TRUE(barIsClear(nav));
  // Gone from the stack, the bar has its own background again.
  nav->setViewControllers_animated({std::make_shared<os::ui::ViewController>()}, false);
  loop().advance(1);
  EXPECT_FALSE(barIsClear(nav));
}

TEST_F(WalletTest, ExchangeHistoryPlaceholdersAndPaging) {
  auto records = std::make_shared<PXExchangeRecordViewController>();
  auto nav = show(records);
  waitForCommand("exchange.getRecords");
  // An empty first page shows the placeholder, under the bar's own background.
  EXPECT_TRUE(records->errorView()->superview());
  EXPECT_EQ(records->errorView()->promptLabel.lock()->text(), "记录为空");
  EXPECT_FALSE(barIsClear(nav));

  // A later page is appended; the header follows the latest total.
  server().queueReply("exchange.getRecords",
                      devserver::Reply::json(os::Dictionary{
                          {"state", true},
                          {"totalAmt", 90},
                          {"result", os::Array{os::Dictionary{{"remark", "a"}, {"cost", 30}, {"time", "t1"}}}}}));
  records->refresh();
  waitForCommand("exchange.getRecords", 2);
  EXPECT_TRUE(barIsClear(nav));  // the placeholder went with the reply
  server().queueReply("exchange.getRecords",
                      devserver::Reply::json(os::Dictionary{
                          {"state", true},
                          {"totalAmt", 95},
                          {"result", os::Array{os::Dictionary{{"remark", "b"}, {"cost", 60}, {"time", "t2"}}}}}));
  records->loadMore();
  waitForCommand("exchange.getRecords", 3);
  ASSERT_EQ(records->dataArr.size(), 2u);
  EXPECT_EQ(records->exchangeDiamondLabel->numLabel->text(), "95");
  EXPECT_EQ(lastParams("exchange.getRecords").get("page").toInt(), 2);
  // A transport failure with rows shown: only the toast.
  server().queueReply("exchange.getRecords", devserver::Reply::empty(500));
  records->loadMore();
  waitForCommand("exchange.getRecords", 4);
  EXPECT_FALSE(records->errorView()->superview());
  EXPECT_EQ(records->dataArr.size(), 2u);
}

TEST_F(WalletTest, WithdrawalHistoryAndRealNamePage) {
  auto history = std::make_shared<PXWithDrawRecordController>();
  auto nav = show(history);
  waitForCommand("score.getWithdrawRecord");
  EXPECT_TRUE(barIsClear(nav));
  ASSERT_EQ(history->modelArray.size(), 2u);
  EXPECT_TRUE(headerRunsUnderTheBar(*history->tableView()));
  EXPECT_EQ(history->modelArray[0]->amt, 200);
  EXPECT_EQ(lastParams("score.getWithdrawRecord").get("pageIndex").toInt(), 1);
  // An empty later page only stops the loading.
  history->loadMore();
  waitForCommand("score.getWithdrawRecord", 2);
  EXPECT_EQ(history->modelArray.size(), 2u);
  EXPECT_EQ(lastParams("score.getWithdrawRecord").get("pageIndex").toInt(), 2);

  auto page = std::make_shared<PXIdentificationController>();
  show(page);
  EXPECT_FALSE(page->commitBtn->isEnabled());
  // The rows run edge to edge; their words start well in from the left edge.
  for (const auto& field : {page->nameTextField, page->IDTextField, page->phoneNumTextField}) {
    auto drawn = os::ui::renderView(*field, 1);
    ASSERT_TRUE(drawn);
    int first = drawn->pixelWidth();
    for (int x = 0; x < drawn->pixelWidth() && first == drawn->pixelWidth(); ++x)
      for (int y = 0; y < drawn->pixelHeight(); ++y)
        if (drawn->pixelAt(x, y).r < 0.85) {
          first = x;
          break;
        }
    EXPECT_GE(first, 10) << field->placeholder();
    EXPECT_LT(first, 40) << field->placeholder();
  }
  // Each field takes the keyboard from a finger's tap.
  for (const auto& field : {page->nameTextField, page->IDTextField, page->phoneNumTextField}) {
    fingerTap(*window(), *field);
    EXPECT_TRUE(field->isFirstResponder()) << field->placeholder();
  }
  type(page->nameTextField, "张三");
  type(page->IDTextField, "12345678901234567X");
  EXPECT_FALSE(page->commitBtn->isEnabled());
  type(page->phoneNumTextField, "12345678901");
  ASSERT_TRUE(page->commitBtn->isEnabled());
  tap(page->commitBtn);
  EXPECT_TRUE(toastShown("请填写正确的手机号码"));
  EXPECT_FALSE(os::UserDefaults::standard().boolForKey(std::string("k") + kDemoUid));
  clearAndType(page->phoneNumTextField, "13912345678");
  tap(page->commitBtn);
  EXPECT_TRUE(page->isPushBindWeixin);
  EXPECT_TRUE(os::UserDefaults::standard().boolForKey(std::string("k") + kDemoUid));
}

}  // namespace wallet_test
