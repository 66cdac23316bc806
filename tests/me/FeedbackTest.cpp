// Feedback: the text rules, the picture strip, a submission with its uploads to the
// real storage endpoint of the devserver, a refused piece, and a second submission
// while the first one's uploads are still under way.

#include <gtest/gtest.h>

#include "me/settings/PXFeedbackController.h"
#include "tests/me/SettingsFixture.h"

namespace feedback_test {

using devserver::Reply;

class FeedbackTest : public px::test::MeScreensTest {
 protected:
  FeedbackTest() { signInAs("10001"); }

  std::shared_ptr<PXFeedbackController> open() {
    auto root = std::make_shared<os::ui::ViewController>();
    nav_ = show(root);
    auto screen = std::make_shared<PXFeedbackController>();
    push(nav_, screen);
    return screen;
  }
  // The strip's cell for an item.
  static std::shared_ptr<PXFeedBackCell> item(const std::shared_ptr<PXFeedbackController>& s, std::size_t i) {
    s->collectionView->layoutIfNeeded();
    return std::dynamic_pointer_cast<PXFeedBackCell>(
        s->collectionView->dataSource()->collectionView_cellForItemAtIndexPath(*s->collectionView,
                                                                               os::ui::IndexPath::forItem(i, 0)));
  }
  // A person taps the add item and chooses a picture.
  void pick(const std::shared_ptr<PXFeedbackController>& s, double width = 800) {
    auto add = item(s, s->modelArray.size() - 1);
    ASSERT_EQ(add->feedBackModel->cellType, 0);
    tap(add->addButton);
    ASSERT_TRUE(s->picker());
    s->picker()->choosePicture(photo(width, 600));
    loop().advance(1);
  }
  void write(const std::shared_ptr<PXFeedbackController>& s, const std::string& text) {
    s->textView->becomeFirstResponder();
    s->textView->insertText(text);
    loop().runUntilIdle();
  }
  std::size_t feedbackUploads() {
    std::size_t n = 0;
    for (auto& u : server().uploads())
      if (u.xParams.count("x:type") && u.xParams.at("x:type") == "100") ++n;
    return n;
  }
  // Every piece has been answered and handled.
  void waitForPieces(std::size_t uploads, std::size_t commands) {
    ASSERT_TRUE(eventually([&] {
      return feedbackUploads() >= uploads && callCount("service.submitFeedback") >= commands &&
             callCount("upload.callback") >= uploads;
    }, 10));
    settle();
    loop().advance(0.5);
    settle();
  }
  std::shared_ptr<os::ui::NavigationController> nav_;
};

TEST_F(FeedbackTest, TheButtonNeedsTextAndTheTextStopsAtAThousand) {
  auto s = open();
  EXPECT_FALSE(s->submitButton->isEnabled());
  write(s, "a");
  EXPECT_TRUE(s->submitButton->isEnabled());
  s->textView->deleteBackward();
  loop().runUntilIdle();
  EXPECT_FALSE(s->submitButton->isEnabled());
  write(s, std::string(1001, 'x'));
  EXPECT_EQ(s->textView->textLength(), 1000u);
}

TEST_F(FeedbackTest, FivePicturesHideTheAddItemAndADeletedPictureIsNotUploaded) {
  auto s = open();
  for (int i = 0; i < 5; ++i) pick(s, 700 + i);
  ASSERT_EQ(s->modelArray.size(), 5u);
  for (auto& m : s->modelArray) EXPECT_EQ(m->cellType, 1);
  EXPECT_EQ(s->userPickImageArray.size(), 5u);

  // Deleting the second picture brings the add item back at the end.
  auto second = s->modelArray[1];
  tap(item(s, 1)->deleteButton);
  ASSERT_EQ(s->modelArray.size(), 5u);
  EXPECT_EQ(s->modelArray.back()->cellType, 0);
  EXPECT_EQ(s->userPickImageArray.size(), 4u);
  EXPECT_EQ(std::find(s->userPickImageArray.begin(), s->userPickImageArray.end(), second->image),
            s->userPickImageArray.end());

  write(s, "画面卡住了");
  tap(s->submitButton);
  waitForPieces(4, 1);
  EXPECT_EQ(feedbackUploads(), 4u);
  // Four pictures and the text: the thanks come once all five have succeeded.
  ASSERT_TRUE(s->successAlert());
  EXPECT_EQ(s->isUploadSuccess, 5);
  EXPECT_EQ(s->successAlert()->message(), "提交成功！感谢您的反馈，客服会在24小时内处理问题");
  auto p = lastParams("service.submitFeedback");
  EXPECT_EQ(p.get("uid").str(), "10001");
  EXPECT_EQ(p.get("type").toInt(), 2);
  EXPECT_EQ(p.get("content").str(), "画面卡住了");
  EXPECT_EQ(p.get("contact").str(), "");  // an empty contact is sent as empty text
  // Closing the thanks closes the screen.
  ASSERT_TRUE(s->successAlert()->tapButtonWithTitle("关闭"));
  loop().advance(1);
  EXPECT_NE(nav_->topViewController(), s);
}

TEST_F(FeedbackTest, ATextOnlySubmissionNeedsOneSuccessAndARefusedPieceLeavesEverything) {
  auto s = open();
  write(s, "闪退");
  type(s->textField, "13800000000");
  server().queueReply("service.submitFeedback", Reply::json(os::Dictionary{{"state", false}}));
  tap(s->submitButton);
  waitForPieces(0, 1);
  EXPECT_TRUE(toastShown("上传失败，请重试"));
  EXPECT_FALSE(toastShown("正在提交反馈"));
  EXPECT_FALSE(s->successAlert());
  EXPECT_TRUE(s->submitButton->isEnabled());
  EXPECT_EQ(s->textView->text(), "闪退");

  tap(s->submitButton);
  waitForPieces(0, 2);
  ASSERT_TRUE(s->successAlert());
  EXPECT_EQ(lastParams("service.submitFeedback").get("contact").str(), "13800000000");
}

// Submitting again while the first submission's pieces are still on their way: only
// the new submission's pieces count towards its thanks.
TEST_F(FeedbackTest, AResubmissionCountsOnlyItsOwnPieces) {
  auto s = open();
  pick(s);
  pick(s);
  write(s, "礼物动画不显示");
  s->submitFeedback();
  s->submitFeedback();  // before any piece of the first one has been answered
  waitForPieces(4, 2);
  ASSERT_TRUE(s->successAlert());
  EXPECT_EQ(s->isUploadSuccess, 3);
  std::size_t alerts = 0;
  for (auto& v : window()->subviews())
    if (std::dynamic_pointer_cast<os::ui::AlertView>(v)) ++alerts;
  EXPECT_EQ(alerts, 1u);
}

}  // namespace feedback_test
