// The banner carousel: wrapping, the 4.0 s turn, taps, a single picture.

#include <gtest/gtest.h>

#include "app/base/PXAdScrollView.h"
#include "os/ui/Window.h"
#include "tests/support/os/MainLoop.h"

namespace ad_scroll_view_test {

struct Taps : PXAdScrollViewDelegate {
  std::vector<std::string> seen;
  void adScrollView_imageInfoObject(PXAdScrollView&, const os::Value& object) override { seen.push_back(object.str()); }
};

struct Carousel {
  px::test::MainLoop loop;
  std::shared_ptr<PXAdScrollView> view = PXAdScrollView::create();
  std::shared_ptr<Taps> taps = std::make_shared<Taps>();
  explicit Carousel(const os::Array& pictures) {
    view->setFrame(os::ui::makeRect(0, 0, 320, 100));
    view->setDelegate(taps);
    view->setImageInfoObjectArray_isWebImage_key(pictures, false, "");
    view->layoutIfNeeded();
  }
};


TEST(PXAdScrollView, TurnsEveryFourSecondsAndWraps) {
  Carousel c(os::Array{"a", "b", "c"});
  EXPECT_EQ(c.view->shownPages(), (std::vector<long>{2, 0, 1}));
  c.loop.advance(3.9);
  EXPECT_EQ(c.view->currentPage(), 0);
  c.loop.advance(0.6);  // the turn at 4.0 s and its slide
  EXPECT_EQ(c.view->currentPage(), 1);
  c.loop.advance(8.0);
  EXPECT_EQ(c.view->currentPage(), 0);  // 2, then back to the first
  EXPECT_EQ(c.view->pageControl()->currentPage(), 0);
  c.view->setCurrentPage(2);
  c.view->reloadImage();
  c.view->tapCallback();
  c.loop.advance(4.0);
  c.view->tapCallback();
  // A tap after a turn reports the picture now in the middle.
  EXPECT_EQ(c.taps->seen, (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(c.view->shownPages(), (std::vector<long>{2, 0, 1}));
  EXPECT_EQ(c.view->convertPage(-1), 2);
  EXPECT_EQ(c.view->convertPage(3), 0);
}

// Just after a tick the strip of two pictures is sliding to its next page; the strip
// of one picture stays where it is and its dots are not shown.
TEST(PXAdScrollView, OnePictureNeverTurns) {
  struct Case {
    os::Array pictures;
    double slidingTo;
  } cases[] = {{os::Array{"a", "b"}, 640}, {os::Array{"only"}, 320}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pictures.size());
    Carousel carousel(c.pictures);
    carousel.loop.advance(4.05);
    EXPECT_DOUBLE_EQ(carousel.view->scrollView()->restingContentOffset().x, c.slidingTo);
  }
  Carousel c(os::Array{"only"});
  EXPECT_EQ(c.view->shownPages(), (std::vector<long>{0, 0, 0}));
  EXPECT_EQ(c.view->pageControl()->numberOfPages(), 1);
  EXPECT_TRUE(c.view->pageControl()->hidesForSinglePage());
}

// A finger on the window taps the carousel while its 4.0 s turn slides from "a" to
// "b": the picture that fills most of the strip at the tap is the one reported.
TEST(PXAdScrollView, ATapDuringTheTurnOpensThePictureMostInView) {
  struct Case {
    double at;  // seconds after the carousel was made
    const char* opened;
  } cases[] = {{3.9, "a"}, {4.02, "a"}, {4.15, "b"}, {4.25, "b"}, {4.5, "b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Carousel carousel(os::Array{"a", "b", "c"});
    auto window = std::make_shared<os::ui::Window>();
    window->addSubview(carousel.view);
    carousel.loop.advance(c.at);
    window->tap({160, 50});
    EXPECT_EQ(carousel.taps->seen, (std::vector<std::string>{c.opened}));
  }
}

TEST(PXAdScrollView, TwoPicturesShowTheOtherOnBothSides) {
  Carousel c(os::Array{"a", "b"});
  EXPECT_EQ(c.view->shownPages(), (std::vector<long>{1, 0, 1}));
}

}  // namespace ad_scroll_view_test
