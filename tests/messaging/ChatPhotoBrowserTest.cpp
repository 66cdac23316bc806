// A picture bubble's tap opens the photo browser, which pages through its pictures
// and closes by its back control: pushed on a full-screen chat, and presented over
// the room from the room's half-screen chat, where closing it leaves the room itself.
#include "tests/messaging/ChatFixture.h"

#include <filesystem>
#include <fstream>

#include "app/navigation/PXNavigationController.h"
#include "messaging/chat/PXPhotoBrowser.h"
#include "messaging/public/PXRoomSheetHost.h"
#include "os/gfx/Color.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/Render.h"
#include "tests/support/os/Pictures.h"

namespace chat_photo_browser_test {

using namespace px::test;
using os::gfx::Color;

namespace {

// The room's screen as the chats of its sheet know it.
class RoomScreen : public os::ui::ViewController, public PXRoomSheetHost {
 public:
  os::ui::ViewControllerRef roomScreen() override { return std::static_pointer_cast<os::ui::ViewController>(shared_from_this()); }
};

// A source of fixed pictures.
class Pictures : public PXPhotoBrowserDataSource {
 public:
  explicit Pictures(std::vector<os::gfx::ImageRef> p) : photos(std::move(p)) {}
  std::size_t numberOfPhotosInPhotoBrowser(PXPhotoBrowser&) override { return photos.size(); }
  os::gfx::ImageRef photoBrowser_photoAtIndex(PXPhotoBrowser&, std::size_t i) override {
    return i < photos.size() ? photos[i] : nullptr;
  }
  std::vector<os::gfx::ImageRef> photos;
};

os::gfx::ImageRef filled(Color c) { return os::gfx::Image::filled(c, {120, 160}, 1); }

}  // namespace

class ChatPhotoBrowserTest : public ChatTest {
 protected:
  void tapOn(const os::ui::ViewRef& v) {
    ASSERT_TRUE(v);
    auto r = v->convertRect_toView(v->bounds(), nullptr);
    window->tap({(r.minX() + r.maxX()) / 2, (r.minY() + r.maxY()) / 2});
    loop.advance(1);
  }
  // A picture message from the partner, its body the picture's key.
  static std::shared_ptr<PXMessage> receivedPicture(const std::string& key) {
    auto m = std::make_shared<PXMessage>();
    m->uid = "1002";
    m->type = 2;
    m->body = key;
    m->state = 1;
    m->time = "2023-11-14 10:00:00";
    m->mobileId = PXAppUtils::getUUIDString();
    return m;
  }
  // Two received pictures, kept by the image cache under their keys, in the chat.
  void addPictures(PXChatController& chat) {
    for (auto [key, color] : {std::pair{"PIC-RED", Color::red()}, std::pair{"PIC-BLUE", Color::blue()}}) {
      auto picture = filled(color);
      os::ui::ImageLoader::shared().storeImage(picture, picture->pngData(), key);
      chat.messageArray().push_back(receivedPicture(key));
    }
    chat.tableView->reloadData();
    chat.tableView->setContentOffset({0, 0});
    window->layoutIfNeeded();
    loop.advance(0.5);
  }
  // The picture of a row, scrolled into view above the send bar.
  std::shared_ptr<os::ui::ImageView> bubble(PXChatController& chat, std::size_t row) {
    chat.tableView->scrollToRowAtIndexPath_atScrollPosition_animated(os::ui::IndexPath::forRow(row, 0),
                                                                      os::ui::TableViewScrollPosition::Top, false);
    window->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<PXImageMessageReceiveCell>(
        chat.tableView->cellForRowAtIndexPath(os::ui::IndexPath::forRow(row, 0)));
    return cell ? cell->receiveImageView() : nullptr;
  }
  static Color shownColour(PXPhotoBrowser& browser) {
    auto photo = browser.currentPhoto();
    return photo ? photo->pixelAt(2, 2) : Color::clear();
  }
  void tapBack(os::ui::NavigationController& stack) { tapOn(stack.navigationBar()->backButton()); }
};

TEST_F(ChatPhotoBrowserTest, AFullScreenChatPushesTheTappedPictureAndTakesItBack) {
  openList();
  auto chat = openChat("1002", "小明");
  addPictures(*chat);
  for (auto [row, colour] : {std::pair{std::size_t(1), Color::blue()}, std::pair{std::size_t(0), Color::red()}}) {
    tapOn(bubble(*chat, row));
    auto browser = std::dynamic_pointer_cast<PXPhotoBrowser>(nav->topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(shownColour(*browser), colour) << "the tapped picture";
    EXPECT_EQ(browser->pages.size(), 1u);
    tapBack(*nav);
    EXPECT_EQ(nav->topViewController(), chat);
  }
}

TEST_F(ChatPhotoBrowserTest, InTheRoomTheBrowserCoversTheRoomAndItsBackLeavesTheRoom) {
  openList();
  xmpp = PXXMPPManager::instance();
  auto room = std::make_shared<RoomScreen>();
  window->setRootViewController(room);
  loop.runUntilIdle();
  xmpp->setLiveInteractionInstance(room);
  // The half-screen chat sheet in the room's lower half.
  routes->appState->isEnterChatControllerOrMessageControllerFromLiveInteractionController = true;
  auto sheet = os::ui::NavigationController::make<os::ui::NavigationController>(std::make_shared<os::ui::ViewController>());
  room->addChildViewController(sheet);
  room->view()->addSubview(sheet->view());
  sheet->view()->setFrame(os::ui::makeRect(0, 333.5, 375, 333.5));
  auto partner = std::make_shared<SimpleUserInfo>();
  partner->uid = "1002";
  partner->name = "小明";
  auto chat = std::make_shared<PXChatController>();
  chat->setToUserInfo(partner);
  sheet->pushViewController_animated(chat, false);
  loop.runUntilIdle();
  settle();
  addPictures(*chat);

  for (auto [row, colour] : {std::pair{std::size_t(0), Color::red()}, std::pair{std::size_t(1), Color::blue()}}) {
    tapOn(bubble(*chat, row));
    auto stack = std::dynamic_pointer_cast<BaseNavigationController>(room->presentedViewController());
    ASSERT_TRUE(stack) << "presented over the room";
    auto browser = std::dynamic_pointer_cast<PXPhotoBrowser>(stack->topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(shownColour(*browser), colour) << "the tapped picture";
    auto screen = os::ui::renderView(*window, 1);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->pixelAt(187, 400), colour) << "the picture fills the screen";
    EXPECT_FALSE(stack->isNavigationBarHidden());
    // Back: the whole stack goes; the room is what shows, not an empty screen.
    tapBack(*stack);
    EXPECT_EQ(room->presentedViewController(), nullptr);
    EXPECT_TRUE(room->view()->window());
  }
  routes->appState->isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;
  xmpp->setLiveInteractionInstance(nullptr);
}

// A received picture whose data runs on past the rows its header declares (a PNG
// whose zlib stream goes on with zeros, every checksum right), found in the image
// cache's disk store under its key, opens as any bad picture does: the tap, which
// decodes on the main thread, brings the browser up without a photo instead of
// inflating the rest of the stream.
TEST_F(ChatPhotoBrowserTest, APictureWhoseDataRunsPastItsRowsOpensAsABadPictureDoes) {
  openList();
  auto chat = openChat("1002", "小明");
  const std::pair<const char*, os::Bytes> pictures[] = {
      {"PIC-GARBAGE", os::Bytes(64, 'x')},
      {"PIC-PAST-ROWS", px::test::pngRunningPastItsRows(100, 100, 64u << 20)},
  };
  for (const auto& [key, data] : pictures) {
    const std::string path = os::ui::ImageLoader::shared().diskPathForURL(key);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    chat->messageArray().push_back(receivedPicture(key));
  }
  chat->tableView->reloadData();
  window->layoutIfNeeded();
  loop.advance(0.5);
  for (std::size_t row : {std::size_t(0), std::size_t(1)}) {
    SCOPED_TRACE(pictures[row].first);
    tapOn(bubble(*chat, row));
    auto browser = std::dynamic_pointer_cast<PXPhotoBrowser>(nav->topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->numberOfPhotos(), 0u);
    EXPECT_EQ(browser->currentPhoto(), nullptr);
    tapBack(*nav);
    EXPECT_EQ(nav->topViewController(), chat);
  }
}

TEST_F(ChatPhotoBrowserTest, SwipesPageThroughThePicturesAndATapHidesOrShowsTheBackControl) {
  openList();
  auto source = std::make_shared<Pictures>(
      std::vector<os::gfx::ImageRef>{filled(Color::red()), filled(Color::green()), filled(Color::blue())});
  auto browser = std::make_shared<PXPhotoBrowser>();
  browser->dataSource = source;
  browser->setCurrentPhotoIndex(1);
  nav->pushViewController_animated(browser, false);
  loop.advance(1);
  EXPECT_EQ(browser->currentIndex, 1u);
  EXPECT_EQ(shownColour(*browser), Color::green());
  auto swipe = [&](double from, double to) {
    window->drag({from, 400}, {to, 400});
    loop.advance(2);
  };
  swipe(300, 60);  // to the next
  EXPECT_EQ(browser->currentIndex, 2u);
  EXPECT_EQ(shownColour(*browser), Color::blue());
  EXPECT_DOUBLE_EQ(browser->pagingScrollView->contentOffset().x, 2 * 375);
  swipe(300, 60);  // past the last: stays
  EXPECT_EQ(browser->currentIndex, 2u);
  swipe(60, 300);
  swipe(60, 300);
  EXPECT_EQ(browser->currentIndex, 0u);
  EXPECT_EQ(shownColour(*browser), Color::red());

  // A tap hides the bar with its back control and another brings it back.
  window->tap({187, 400});
  loop.advance(1);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  window->tap({187, 400});
  loop.advance(1);
  ASSERT_FALSE(nav->isNavigationBarHidden());
  tapBack(*nav);
  EXPECT_EQ(nav->topViewController(), messages);
}

}  // namespace chat_photo_browser_test
