// Every picture the screens show in a frame of their own is drawn at that frame's size.
//
// An image view (and a text attachment) scales its picture into the frame the code gives
// it. A picture drawn smaller than that frame shows blurred, and one drawn in other
// proportions shows squashed: the elf of the first go-live's guide, drawn 30 by 30 and
// shown 80 by 100, was a blurred yellow oval. Each place below shows named pictures in a
// frame its source fixes; the test checks each picture's drawn size (in points) against
// it: no side shown more than a tenth larger than drawn, and the proportions within
// 15% (a picture shown in frames of slightly different shapes is drawn to suit them
// all). A place whose source no longer holds the words it is found by fails, so the
// table follows the code.
//
// Not listed, as they are drawn to stretch: pictures the code slices (cap insets), and
// the headers' vertical gradients ("bg_shouyi", "bg_invite", "mask_zhibo_top"), which
// look the same at any height. To draw a picture at another size: tools/artwork.cpp
// (or scripts/make-placeholders for the sizes it gives), then scripts/make-artwork.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/resources/PictureRange.h"
#include "os/gfx/Image.h"

namespace picture_sizes_test {

namespace fs = std::filesystem;

namespace {

using px::test::pictureRange;


std::vector<std::string> names(std::initializer_list<std::string> list) { return list; }

// One place: the pictures it may show, the frame it shows them in, and the source
// that fixes that frame (with words that find the place in it).
struct Place {
  std::vector<std::string> pictures;
  double width, height;
  const char* source;
  const char* finds;
};

std::vector<Place> places() {
  const auto cards = pictureRange("bg_card_lv%d", 1, 3), plates = pictureRange("bg_name_lv%d", 1, 3);
  const auto smallBands = pictureRange("level_%d_12", 1, 6), bigBands = pictureRange("level_%d_20", 1, 6);
  const auto levels = pictureRange("level_%d", 0, 150), wideLevels = pictureRange("level_line_%d", 0, 150);
  const auto tags = names({"tag_zhiboing", "tag_simibo_on", "tag_simibo_off"});
  const auto hearts = pictureRange("icon_heart_%d", 0, 3), emoji = pictureRange("zemoji_e%03d", 1, 81);
  return {
      // The elf: the first go-live's guide, and the room's elf figure (full and small).
      {{"icon_elf_live"}, 80, 100, "elves/PXLiveElfGuideView.cpp", "makeRect(frame.width() - 110, frame.height() - 220, 80, 100)"},
      {{"icon_elf_small"}, 30, 30, "elves/PXLiveRoomElfView.cpp", "frame.height() - 30, 30, 30)"},
      // The elves' cards and name plates, by rarity.
      {cards, 110, 110, "elves/PXElfCell.cpp", "fetchElfHeadBgImageWithRare"},
      {plates, 110, 20, "elves/PXElfCell.cpp", "makeRect(0, w, w, 20)"},
      {cards, 100, 100, "elves/PXElfBagCell.cpp", "PXElfCell::dress"},
      {plates, 100, 20, "elves/PXElfBagCell.cpp", "makeRect(0, w, w, 20)"},
      {cards, 110, 110, "elves/PXMallCell.cpp", "bg_card_lv1"},
      {plates, 110, 20, "elves/PXMallCell.cpp", "bg_name_lv1"},
      {cards, 100, 100, "elves/PXElfEggView.cpp", "PXElfCell::dress"},
      {plates, 100, 22, "elves/PXElfEggView.cpp", "makeRect(98, 124, 100, 22)"},
      {cards, 100, 100, "elves/PXElfUpgraedPromptView.cpp", "PXElfCell::dress"},
      {plates, 100, 22, "elves/PXElfUpgraedPromptView.cpp", "makeRect(98, 168, 100, 22)"},
      {cards, 120, 120, "elves/PXAdoptedElfPromptView.cpp", "PXElfCell::dress"},
      {plates, 120, 22, "elves/PXAdoptedElfPromptView.cpp", "makeRect(88, 186, 120, 22)"},
      {cards, 120, 120, "elves/PXPropsPromptView.cpp", "PXElfBagCell::dressItem"},
      {plates, 120, 22, "elves/PXPropsPromptView.cpp", "makeRect(88, 150, 120, 22)"},
      {cards, 100, 100, "elves/PXMallCongratulationView.cpp", "dressItem"},
      {plates, 100, 22, "elves/PXMallCongratulationView.cpp", "dressItem"},
      {{"bg_tag_number", "bg_tag_number_gray"}, 48, 16, "elves/PXMallCell.cpp", "bg_tag_number"},
      {{"bg_liveElf"}, 294, 279, "elves/PXElfInfoView.cpp", "bg_liveElf"},
      {{"tab_active_line"}, 40, 0.5, "elves/PXMyElfSectionView.cpp", "makeRect(0, 41.5, 40, 0.5)"},
      // Diamonds.
      {{"icon_diamond_16"}, 16, 16, "elves/PXMallPromptView.cpp", "icon_diamond_16"},
      {{"icon_diamond_16"}, 16, 16, "elves/PXMallCongratulationView.cpp", "icon_diamond_16"},
      {{"icon_diamond_16"}, 14, 12, "gifts/PXGiftSheetView.cpp", "icon_diamond_16"},
      {{"icon_diamond_16"}, 14, 12, "gifts/PXGiftView.cpp", "makeRect(0, -2, 14, 12)"},
      {{"icon_diamond_16"}, 14, 12, "room/overlay/PXUserReveal.cpp", "makeRect(-2, -2, 14, 12)"},
      {{"icon_diamond_small"}, 14, 14, "elves/PXElfEggView.cpp", "icon_diamond_small"},
      {{"icon_diamond_small"}, 14, 12, "accounts/profile/PXHomePageHeaderView.cpp", "makeRect(dx, 222, 14, 12)"},
      // The gift sheet: a gift's cell (a fifth of the sheet's width) and the combo button.
      {{"bg_gift_window"}, 75, 103.75, "gifts/PXGiftView.cpp", "bg_gift_window"},
      {{"bg_lianfa"}, 160, 160, "gifts/PXGiftSheetView.cpp", "bg_lianfa"},
      {{"btn_lianfa_2"}, 102, 102, "gifts/PXGiftSheetView.cpp", "btn_lianfa_2"},
      // Level icons (round) and level pictures (wide).
      {smallBands, 12, 12, "room/overlay/PXWatcherCell.cpp", "fetchLevelIco_isBigIco"},
      {smallBands, 12, 12, "room/overlay/PXAnchorInfoView.cpp", "fetchLevelIco_isBigIco"},
      {smallBands, 14, 14, "app/base/PXUserRow.cpp", "fetchLevelIco_isBigIco"},
      {smallBands, 14, 14, "feeds/PXHomePageCell.cpp", "makeRect(60, 29, 14, 14)"},
      {smallBands, 14, 14, "feeds/PXReplayCell.cpp", "makeRect(60, 32, 14, 14)"},
      {smallBands, 14, 14, "broadcast/screens/PXLiveCell.cpp", "makeRect(60, 12, 14, 14)"},
      {bigBands, 20, 20, "accounts/profile/PXHomePageHeaderView.cpp", "makeRect(w / 2 + 20, 120, 20, 20)"},
      {bigBands, 16, 16, "gifts/PXKernixListCells.cpp", "headerImageButton->bottom() - 16, 16, 16)"},
      {bigBands, 14, 14, "gifts/PXKernixListCells.cpp", "makeRect(94, 38, 14, 14)"},
      {bigBands, 16, 16, "room/overlay/PXUserReveal.cpp", "fetchLevelIco_isBigIco"},
      {levels, 36, 16, "accounts/profile/PXHomePageHeaderView.cpp", "makeRect(x + nameWidth + 24, 153, 36, 16)"},
      {wideLevels, 40, 16, "app/base/PXUserRow.cpp", "NewMethodFetchLevelImage"},
      {wideLevels, 30, 12, "gifts/PXKernixListCells.cpp", "makeRect(134, 35, 30, 12)"},
      {wideLevels, 30, 12, "gifts/PXKernixListCells.cpp", "makeRect(w / 2 - 23, 115, 30, 12)"},
      {wideLevels, 32, 14, "messaging/list/PXMessageController.cpp", "makeRect(0, -2, 32, 14)"},
      {wideLevels, 32, 14, "room/overlay/PXUserReveal.cpp", "makeRect(8, -1, 32, 14)"},
      // Live tags.
      {tags, 40, 16, "app/base/PXUserRow.cpp", "makeRect(138 + nameWidth, 16, 40, 16)"},
      {tags, 40, 16, "feeds/PXHomePageCell.cpp", "makeRect(W - 52, 69, 40, 16)"},
      {tags, 40, 16, "feeds/PXReplayCell.cpp", "makeRect(W - 52, 33, 40, 16)"},
      {tags, 40, 16, "broadcast/screens/PXLiveCell.cpp", "makeRect(W - 52, 33, 40, 16)"},
      {tags, 40, 16, "accounts/profile/PXZhiboController.cpp", "makeRect(0, 0, 40, 16)"},
      // The room: likes, the administrators' empty list; a mount's rarity.
      {hearts, 35, 35, "room/overlay/PXOverlayMessageList.cpp", "icon_heart_"},
      {{"icon_people"}, 48, 48, "room/overlay/PXAdminListViewController.cpp", "makeRect((w - 48) / 2, 60, 48, 48)"},
      {pictureRange("tag_%d", 1, 3), 28, 14, "me/mount/PXRideManagementController.cpp", "makeRect(w - 150, 13, 28, 14)"},
      // Chat: a private live's card, the emoji keys and emoji in the text.
      {{"btn_play"}, 40, 32, "messaging/chat/PXMessageCells.cpp", "btn_play"},
      {emoji, 30, 30, "messaging/chat/PXSendBar.cpp", "picture->setFrame(makeRect(0, 0, 30, 30))"},
      {emoji, 20, 20, "messaging/chat/PXMessageCells.cpp", "makeRect(0, -4, 20, 20)"},
  };
}

std::string readSource(const std::string& relative) {
  std::ifstream in(fs::path(PX_SOURCE_DIR) / relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(PictureSizes, EveryPictureIsDrawnAtTheSizeAndShapeItIsShown) {
  constexpr double kLarger = 1.10, kShape = 1.15;
  std::string wrong, gone;
  std::size_t checked = 0;
  for (const Place& place : places()) {
    std::string where = std::string(place.source) + " (" + std::to_string(static_cast<int>(place.width)) + " x " +
                        std::to_string(static_cast<int>(place.height)) + ")";
    if (readSource(place.source).find(place.finds) == std::string::npos)
      gone += "  " + std::string(place.source) + " no longer holds \"" + place.finds + "\"\n";
    for (const auto& name : place.pictures) {
      auto picture = os::gfx::Image::named(name);
      if (!picture) {
        wrong += "  " + name + ": no picture, shown at " + where + "\n";
        continue;
      }
      ++checked;
      double w = picture->width(), h = picture->height();
      bool larger = place.width > w * kLarger || place.height > h * kLarger;
      double shape = (place.width / place.height) / (w / h);
      if (larger || shape > kShape || shape < 1 / kShape) {
        char drawn[64];
        std::snprintf(drawn, sizeof drawn, "%g x %g", w, h);
        wrong += "  " + name + " is drawn " + drawn + ", shown at " + where + "\n";
      }
    }
    os::gfx::Image::clearNamedCache();
  }
  EXPECT_GT(checked, 500u);
  EXPECT_TRUE(gone.empty()) << "places that moved (update the table):\n" << gone;
  EXPECT_TRUE(wrong.empty()) << "pictures shown larger than drawn or out of their proportions:\n" << wrong;
}

}  // namespace picture_sizes_test
