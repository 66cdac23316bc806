// Another user's home page on the devserver's world: the header and profile facts
// from "user.info", the lives from "user.infoFree", the banned state, the lives
// screen's entries, the avatar preview and its saving, the pull to reload.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "accounts/public/PXHomePageHeaderView.h"
#include "accounts/profile/PXOtherHomePageController.h"
#include "accounts/profile/PXZhiboController.h"
#include "accounts/relations/PXAttentionController.h"
#include "accounts/relations/PXFollowController.h"
#include "os/services/PhotoAlbum.h"
#include "os/system/Reachability.h"
#include "room/public/PXLiveManager.h"
#include "tests/accounts/AccountsFixture.h"

using devserver::Reply;

namespace home_page_test {

class HomePageTest : public px::test::AccountsTest {
 protected:
  HomePageTest() {
    signInAs(devserver::world::kDemoUid);
    os::services::PhotoAlbum::resetForTesting();
  }
  ~HomePageTest() override {
    if (held_) release();
    os::services::PhotoAlbum::resetForTesting();
  }

  // Holds the world's "user.info" answers until release(): what a page shows before
  // its reply is then seen for certain, however fast the server answers.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
  };
  void holdUserInfo() {
    held_ = std::make_shared<Gate>();
    auto gate = held_;
    server().wrapHandler("user.info", [gate](devserver::CommandHandler world) -> devserver::CommandHandler {
      return [gate, world](const devserver::CallRecord& call) {
        {
          std::unique_lock<std::mutex> lock(gate->mutex);
          gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
        }
        return world(call);
      };
    });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(held_->mutex);
      held_->open = true;
    }
    held_->cv.notify_all();
  }

  std::shared_ptr<PXOtherHomePageController> open(const std::string& tid,
                                                   std::shared_ptr<PXOtherHomePageHeadModel> head = nullptr) {
    auto page = std::make_shared<PXOtherHomePageController>();
    page->setTid(tid);
    if (head) page->setOtherHomePageHeadModel(head);
    nav_ = show(page);
    return page;
  }
  void loaded(const std::shared_ptr<PXOtherHomePageController>& page) {
    waitForCommand("user.info", ++infos_);
    ASSERT_TRUE(eventually([&] { return page->editInfoModel != nullptr; }));
    waitForCommand("user.infoFree");
    loop().advance(0.5);
  }
  std::vector<std::pair<std::string, std::string>> facts(const PXOtherHomePageController& page) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& m : page.editInfoModelArr) out.push_back({m->title, m->detaiTitle});
    return out;
  }
  std::shared_ptr<os::ui::NavigationController> nav_;
  std::size_t infos_ = 0;
  std::shared_ptr<Gate> held_;
};


TEST_F(HomePageTest, HeaderFactsAndLivesComeFromTheServer) {
  holdUserInfo();
  auto page = open("10002");
  // Before the reply: the header of nobody, the follow button not usable yet.
  EXPECT_EQ(page->headerView->locationLabel->text(), "难道在火星？");
  EXPECT_EQ(page->followButton->currentTitle(), "＋ 关注");
  tap(page->followButton);
  EXPECT_EQ(callCount("mobile.relationsHandle"), 0u);
  release();
  loaded(page);
  auto h = page->headerView;
  EXPECT_EQ(page->title(), "小青");
  EXPECT_EQ(h->nickNameLabel->text(), "小青");
  EXPECT_EQ(h->pexoraId->text(), "魅力值：10002");
  EXPECT_EQ(h->signLabel->text(), "每晚八点见");
  EXPECT_EQ(h->locationLabel->text(), "上海");
  EXPECT_EQ(h->jewelSendLabel->text(), "1.2万");
  EXPECT_EQ(h->attentionCountButton->currentTitle(), "1");
  EXPECT_EQ(h->followerCountButton->currentTitle(), "2");
  EXPECT_EQ(h->liveCountButton->currentTitle(), "2");
  EXPECT_EQ(h->sexImageView->image(), os::gfx::Image::named("icon_female_solid"));
  EXPECT_FALSE(h->liveButton->isHidden());
  EXPECT_EQ(h->liveButton->backgroundImageForState(os::ui::ControlStateNormal), os::gfx::Image::named("btn_zhiboing_normal"));
  EXPECT_FALSE(h->editButton->superview() == nullptr);
  EXPECT_TRUE(h->editButton->isHidden());
  EXPECT_FALSE(h->messageButton->superview());
  EXPECT_FALSE(h->searchBtn->superview());
  // The three top givers fill the three slots.
  EXPECT_TRUE(h->thirdUserImage->image());
  EXPECT_EQ(page->giftTopModelArray.size(), 3u);
  // The stored star sign (11) is what the facts name.
  EXPECT_EQ(facts(*page), (std::vector<std::pair<std::string, std::string>>{
                              {"生日", "1998年11月22日,射手座"}, {"情感状态", "自由单身"}, {"职业", "主播"}}));
  EXPECT_EQ(page->followButton->currentTitle(), "+ 关注");
  EXPECT_EQ(page->messageButton->currentTitle(), " 私信");
  ASSERT_TRUE(page->buttomView);
  EXPECT_EQ(page->buttomView->tag(), 100);
  EXPECT_EQ(page->buttomView->height(), 49);

  // The lives: a live and a replay; the lives screen gets the page's own list.
  ASSERT_EQ(page->liveModelArray.size(), 2u);
  page->getZhiboList();
  loop().advance(1);
  auto lives = std::dynamic_pointer_cast<PXZhiboController>(nav_->topViewController());
  ASSERT_TRUE(lives);
  EXPECT_EQ(lives->title(), "直播");
  EXPECT_EQ(lives->tableView()->numberOfRowsInSection(0), 2u);
  // Rows are measured once from a template row filled with the same entry.
  EXPECT_DOUBLE_EQ(lives->tableView()->rectForRowAtIndexPath(os::ui::IndexPath::forRow(0, 0)).height(), 70);
  lives->tableView_didSelectRowAtIndexPath(*lives->tableView(), os::ui::IndexPath::forRow(1, 0));
  EXPECT_EQ(PXLiveManager::instance()->liveId(), 4001);
  EXPECT_EQ(PXLiveManager::instance()->type(), 2);  // a replay
  nav_->popToViewController_animated(page, false);
  loop().advance(1);

  // The counts open the lists of this user.
  page->getAttentionList();
  loop().advance(1);
  auto follows = std::dynamic_pointer_cast<PXAttentionController>(nav_->topViewController());
  ASSERT_TRUE(follows);
  EXPECT_EQ(follows->searchUid, "10002");
  nav_->popViewControllerAnimated(false);
  loop().advance(1);
  page->getFollowList();
  loop().advance(1);
  auto fans = std::dynamic_pointer_cast<PXFollowController>(nav_->topViewController());
  ASSERT_TRUE(fans);
  EXPECT_EQ(fans->searchUids, "10002");
}

// The lives list and the live button enter with the entry's secret, play address
// and anchor: a free live goes straight to the room, a password, fee or private
// live asks for its pay information first.
TEST_F(HomePageTest, LivesAreEnteredTheFreeOrThePrivateWay) {
  struct Case {
    os::Dictionary entry;
    int type;
    bool secret;
    const char* firstCommand;
  } cases[] = {
      {os::Dictionary{{"id", 7101}, {"status", 1}, {"pwd", 0}, {"enterFee", 0}, {"url", "rtmp://127.0.0.1:9/live/7101"},
                      {"uid", 10002}, {"name", "小青"}, {"cover", "http://c/7101.jpg"}, {"level", 31}},
       1, false, "live.enterLeave"},
      {os::Dictionary{{"id", 7102}, {"status", 1}, {"pwd", 1}, {"enterFee", 0}}, 1, true, "live.payInfo"},
      {os::Dictionary{{"id", 7103}, {"status", 1}, {"pwd", 0}, {"enterFee", 20}}, 1, true, "live.payInfo"},
      {os::Dictionary{{"id", 7104}, {"status", 0}, {"pwd", 0}, {"enterFee", 0}}, 2, false, "live.payInfo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.get("id").toInt());
    auto lives = std::make_shared<PXZhiboController>();
    lives->setLiveModelArray(os::Array{c.entry});
    show(lives);
    std::size_t before = server().calls().size();
    lives->tableView_didSelectRowAtIndexPath(*lives->tableView(), os::ui::IndexPath::forRow(0, 0));
    auto live = PXLiveManager::instance();
    EXPECT_EQ(live->liveId(), c.entry.get("id").toInt());
    EXPECT_EQ(live->type(), c.type);
    EXPECT_EQ(live->secret, c.secret);
    auto firstEntryCommand = [&] {
      auto calls = server().calls();
      for (std::size_t i = before; i < calls.size(); ++i)
        if (calls[i].command == "live.enterLeave" || calls[i].command == "live.payInfo") return calls[i].command;
      return std::string();
    };
    ASSERT_TRUE(eventually([&] { return !firstEntryCommand().empty(); }));
    EXPECT_EQ(firstEntryCommand(), c.firstCommand);
    settle();
  }
  // The free entry's anchor is the row's user with the cover as the large picture.
  auto anchor = PXZhiboController::anchorOf(cases[0].entry);
  EXPECT_EQ(anchor->uid.str(), "10002");
  EXPECT_EQ(anchor->headHD.str(), "http://c/7101.jpg");
  EXPECT_EQ(anchor->level, 31);
}

TEST_F(HomePageTest, OwnPageHasNoBottomBarAndAHandedInHeaderShowsAtOnce) {
  auto own = open(devserver::world::kDemoUid);
  EXPECT_FALSE(own->buttomView);
  auto head = PXOtherHomePageHeadModel::withRow("10003", "阿杰", "", 18, 1);
  auto page = open("10003", head);
  EXPECT_EQ(page->headerView->nickNameLabel->text(), "阿杰");
  EXPECT_EQ(page->headerView->pexoraId->text(), "魅力值：10003");
  // Opened from a room: the live button stays hidden although the user is live.
  auto fromRoom = std::make_shared<PXOtherHomePageController>();
  fromRoom->setTid("10003");
  fromRoom->setIsHiddenLiveButton(true);
  show(fromRoom);
  waitForCommand("user.info", 3);
  ASSERT_TRUE(eventually([&] { return fromRoom->otherHomePageHeadModel && fromRoom->otherHomePageHeadModel->liveType == 2; }));
  EXPECT_TRUE(fromRoom->headerView->liveButton->isHidden());
  // A private live (liveType 2) is entered the private way with its play address.
  fromRoom->liveButtonClick();
  EXPECT_EQ(PXLiveManager::instance()->liveId(), 5002);
  EXPECT_TRUE(PXLiveManager::instance()->secret);
  settle();
}

TEST_F(HomePageTest, BannedUserCanOnlyBeUnfollowedOrUnblocked) {
  world().follow(devserver::world::kDemoUid, "10005");
  auto page = open("10005");
  loaded(page);
  EXPECT_TRUE(page->isForbiden);
  auto h = page->headerView;
  for (auto& v : std::vector<os::ui::ViewRef>{h->nickNameLabel, h->pexoraId, h->signLabel, h->locationLabel,
                                              h->sexImageView, h->jewelSendLabel, h->levelIco})
    EXPECT_TRUE(v->isHidden());
  EXPECT_FALSE(h->attentionCountButton->isUserInteractionEnabled());
  EXPECT_FALSE(h->userHeaderImageView->isUserInteractionEnabled());
  EXPECT_EQ(page->followButton->currentTitle(), "已关注");
  EXPECT_TRUE(page->followButton->isEnabled());
  EXPECT_FALSE(page->messageButton->isEnabled());
  EXPECT_FALSE(page->blackListButton->isEnabled());
  // However often the state is applied, one tap handler tells the user.
  page->editInfoModel = nullptr;
  page->getPersonalInfo();
  waitForCommand("user.info", 2);
  ASSERT_TRUE(eventually([&] { return page->editInfoModel != nullptr; }));
  std::size_t taps = 0;
  for (auto& r : page->view()->gestureRecognizers())
    if (std::dynamic_pointer_cast<os::ui::TapGestureRecognizer>(r)) ++taps;
  EXPECT_EQ(taps, 2u);  // the base screen's keyboard tap and this one
  // Unfollowing still works, and the follow button then goes off.
  tap(page->followButton);
  waitForCommand("mobile.relationsHandle");
  ASSERT_TRUE(eventually([&] { return page->followButton->currentTitle() == "+ 关注"; }));
  EXPECT_FALSE(page->followButton->isEnabled());
}

TEST_F(HomePageTest, HeaderAndFactsFollowTheirRules) {
  EXPECT_EQ(PXHomePageHeaderView::countText(9999), "9999");
  EXPECT_EQ(PXHomePageHeaderView::countText(10000), "1.0万");
  auto header = PXHomePageHeaderView::createView();
  auto head = std::make_shared<PXOtherHomePageHeadModel>();
  head->userInfo = std::make_shared<PXUserInfo>();
  head->userValue = std::make_shared<PXUserValue>();
  head->userValue->liveNum = -3;
  head->userInfo->city = std::string();
  head->userInfo->about = std::string();
  header->setOtherHomePageModel(head);
  EXPECT_EQ(header->liveCountButton->currentTitle(), "0");
  EXPECT_EQ(header->locationLabel->text(), "难道在火星？");
  EXPECT_EQ(header->signLabel->text(), "暂无签名");
  EXPECT_TRUE(header->liveButton->isHidden());
  head->userInfo->about = os::Value();
  head->liveType = 2;
  header->setOtherHomePageModel(head);
  EXPECT_EQ(header->signLabel->text(), "");
  EXPECT_EQ(header->liveButton->backgroundImageForState(os::ui::ControlStateNormal), os::gfx::Image::named("btn_simibo_normal"));
  // With the lives count gone, the follow and fans counts are centred.
  header->liveCountButton->setHidden(true);
  header->setOtherHomePageModel(head);
  header->layoutIfNeeded();
  double centre = (header->attentionCountButton->frame().minX() + header->followerCountButton->frame().maxX()) / 2;
  EXPECT_NEAR(centre, header->width() / 2, 1);

  PXEditInfo info;
  EXPECT_EQ(PXOtherHomePageController::birthdayDetail(info), "你猜");
  info.starSign = -1;
  EXPECT_EQ(PXOtherHomePageController::birthdayDetail(info), "保密");
  info.starSign = 5;
  info.birday = "1990-05-25";
  EXPECT_EQ(PXOtherHomePageController::birthdayDetail(info), "1990年5月25日,双子座");
  // A birthday without year, month and day gives no text (and nothing breaks).
  info.birday = "1990/05/25";
  EXPECT_EQ(PXOtherHomePageController::birthdayDetail(info), "");
  info.birday = "";
  EXPECT_EQ(PXOtherHomePageController::birthdayDetail(info), "");
}

// The live badges' words (white on the pill) keep clear of the pill's rounded ends, the
// four-character "私密直播" as the three-character "直播中" beside it does.
TEST_F(HomePageTest, LiveBadgesKeepTheirWordsClearOfThePillsEnds) {
  for (const char* name : {"btn_zhiboing_normal", "btn_simibo_normal", "tag_zhiboing", "tag_simibo_on", "tag_simibo_off"}) {
    SCOPED_TRACE(name);
    auto badge = os::gfx::Image::named(name);
    ASSERT_TRUE(badge);
    const int w = badge->pixelWidth(), h = static_cast<int>(std::lround(badge->height() * badge->scale()));
    int first = w, last = -1;
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) {
        auto c = badge->pixelAt(x, y);
        if (c.a > 0.9 && c.r > 0.9 && c.g > 0.9 && c.b > 0.9) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    ASSERT_LE(first, last) << "the words are drawn";
    EXPECT_GE(first, h / 3) << "clear of the left end";
    EXPECT_GE(w - 1 - last, h / 3) << "clear of the right end";
  }
}

TEST_F(HomePageTest, GiftSlotsFollowTheNumberOfGivers) {
  auto giver = [](int i) { return os::Dictionary{{"head", ""}, {"level", 20 + i}, {"name", "g"}, {"value", i}}; };
  struct Case {
    int givers;
    int filled;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {5, 3}, {0, 3}};
  auto page = open("10004");
  loaded(page);
  for (auto& c : cases) {
    SCOPED_TRACE(c.givers);
    os::Array top;
    for (int i = 0; i < c.givers; ++i) top.push_back(giver(i));
    auto account = *world().user("10004");
    account.giftTop = top;
    world().addUser(account);
    page->editInfoModel = nullptr;  // set again by the reply
    page->getPersonalInfo();
    waitForCommand("user.info", ++infos_);
    ASSERT_TRUE(eventually([&] { return page->editInfoModel != nullptr; }));
    int filled = 0;
    for (auto& slot : {page->headerView->crownOneImageView, page->headerView->crownTwoImageView,
                       page->headerView->crownThreeImageView})
      if (slot->image()) ++filled;
    // An empty list leaves the slots as they were (three, from the five before).
    EXPECT_EQ(filled, c.filled);
  }
}

TEST_F(HomePageTest, AvatarPreviewSavesOncePerPicture) {
  auto account = *world().user("10002");
  account.headHD = server().baseURL() + "/avatars/10002.png";
  world().addUser(account);
  auto png = os::gfx::Image::filled(os::gfx::Color::rgb255(200, 80, 40), {300, 300})->pngData();
  server().addStaticFile("/avatars/10002.png", std::string(png.begin(), png.end()), "image/png");
  auto page = open("10002");
  loaded(page);
  page->clickIconView();
  ASSERT_TRUE(page->backgroudView);
  EXPECT_TRUE(page->backgroudView->window());
  ASSERT_TRUE(eventually([&] { return page->preViewImage->image() && page->preViewImage->image()->width() == 300; }, 10));
  EXPECT_EQ(page->saveBtn->currentTitle(), "保存到相册");
  tap(page->saveBtn);
  EXPECT_TRUE(toastShown("正在保存"));
  EXPECT_TRUE(os::services::PhotoAlbum::savedImages().empty());  // the write waits 1.5 s
  loop().advance(1.6);
  EXPECT_EQ(os::services::PhotoAlbum::savedImages().size(), 1u);
  EXPECT_TRUE(toastSoon("保存成功"));
  clearToasts();
  tap(page->saveBtn);
  EXPECT_TRUE(toastSoon("图片已存在"));
  loop().advance(2);
  EXPECT_EQ(os::services::PhotoAlbum::savedImages().size(), 1u);
  page->closePreview();
  EXPECT_FALSE(page->backgroudView);

  // Without the network before the picture has come, saving is not offered.
  account.headHD = server().baseURL() + "/avatars/never.png";
  world().addUser(account);
  page->getPersonalInfo();
  waitForCommand("user.info", 2);
  ASSERT_TRUE(eventually([&] {
    return page->otherHomePageHeadModel->userInfo->headHD.str().find("never") != std::string::npos;
  }));
  server().queuePathReply("/avatars/never.png", Reply::empty(404).withDelay(2));
  page->clickIconView();
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::NotReachable);
  ASSERT_TRUE(eventually([&] { return !page->saveBtn->isEnabled(); }));
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
  page->closePreview();
}

TEST_F(HomePageTest, PullingFarEnoughReloadsTheUserAndTheLives) {
  auto page = open("10002");
  loaded(page);
  auto nav = page->navigationController();
  page->tableView->setContentOffset({0, 200});
  EXPECT_NEAR(nav->navigationBar()->alpha(), std::min(1.0, 200.0 / (430 - 64)), 0.01);
  page->tableView->setContentOffset({0, -150});
  EXPECT_EQ(page->tableView->contentOffset().y, -100);  // held at 100 points
  EXPECT_EQ(page->headerView->frame().minY(), -100);
  EXPECT_EQ(page->headerView->height(), 530);
  EXPECT_EQ(nav->navigationBar()->alpha(), 0);
  page->scrollViewDidEndDragging_willDecelerate(*page->tableView, false);
  waitForCommand("user.info", 2);
  waitForCommand("user.infoFree", 2);
}

// Back from a page the home page opened (its ranking, a list), the navigation bar
// fades with the scroll again: clear over the header at the top, not drawn across it.
TEST_F(HomePageTest, TheBarStaysClearOverTheHeaderAfterComingBack) {
  auto page = open("10002");
  loaded(page);
  auto nav = page->navigationController();
  EXPECT_EQ(nav->navigationBar()->alpha(), 0);
  nav->pushViewController_animated(std::make_shared<os::ui::ViewController>(), false);
  loop().advance(1);
  EXPECT_EQ(nav->navigationBar()->alpha(), 1);  // the next page shows its bar
  nav->popViewControllerAnimated(false);
  loop().advance(1);
  EXPECT_EQ(nav->topViewController(), page);
  EXPECT_EQ(nav->navigationBar()->alpha(), 0);
  // Scrolled down when it left: back at the alpha of that offset.
  page->tableView->setContentOffset({0, 183});
  nav->pushViewController_animated(std::make_shared<os::ui::ViewController>(), false);
  loop().advance(1);
  nav->popViewControllerAnimated(false);
  loop().advance(1);
  EXPECT_NEAR(nav->navigationBar()->alpha(), 183.0 / (430 - 64), 0.01);
}

}  // namespace home_page_test
