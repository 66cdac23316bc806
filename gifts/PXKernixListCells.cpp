/*
 * Two table cells that share one life cycle: setCellUI creates the subviews, layoutSubviews places
 * them from the cell's current size, and setListModel fills them from a row. The setters use the
 * subviews without a null check, so setCellUI must have run first. The top cell also needs
 * setPlace, which dresses it for its rank independently of the model. Cells are reused, so each
 * fill has to overwrite what the previous row left. Giver pictures arrive later through
 * loadKernixHead, while the other fields are set at once.
 */
#include "gifts/PXKernixListCells.h"

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Image.h"
#include "os/ui/ImageLoader.h"

using namespace os::ui;

OS_REGISTER(PXTop3ListCell) {}
OS_REGISTER(PXOtherListCell) {}

namespace {

// The giver's picture, circle-cropped, as the button's background; without a
// picture `fallback` (circle-cropped) or nothing.
void loadKernixHead(const std::shared_ptr<Button>& button, const std::string& url, const char* fallback) {
  // With no address nothing is loaded and the button keeps its current background, which is why
  // both callers clear it beforehand.
  if (url.empty()) return;
  // The load can outlast the cell, so the callback holds the button weakly and gives up once it is
  // gone. `fallback` is captured as a bare pointer and must live as long as the load; the callers
  // pass a string literal or null.
  std::weak_ptr<Button> weak = button;
  ImageLoader::shared().loadImageWithURL(url, [weak, fallback](os::gfx::ImageRef image, ImageCacheType) {
    auto b = weak.lock();
    if (!b) return;
    if (!image && fallback) image = os::gfx::Image::named(fallback);
    // The image can still be null here, when the load failed and there is no fallback; the
    // background is then cleared instead of dereferencing null.
    b->setBackgroundImage_forState(image ? UIImageSlicing::circleImage(*image) : nullptr, ControlStateNormal);
  });
}

std::shared_ptr<Label> kernixLabel(double size, const char* colour) {
  return Label::make(size, PXAppUtils::colorWithHexString(colour));
}

std::shared_ptr<View> kernixSplitLine() {
  auto v = std::make_shared<View>();
  v->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  return v;
}

}  // namespace

void PXTop3ListCell::setCellUI() {
  PXBaseCell::setCellUI();
  // The base cell's line is hidden because this cell draws its own splitLine, which the list
  // controller can switch off for the last row.
  bottomline->setHidden(true);
  splitLine = kernixSplitLine();
  rankImageView = std::make_shared<ImageView>();
  crownImageView = std::make_shared<ImageView>();
  headerImageButton = std::make_shared<Button>();
  rankHeadImageView = std::make_shared<ImageView>();
  // This picture is larger than the head button and lies over it, so it must let touches through
  // or the head could not be tapped.
  rankHeadImageView->setUserInteractionEnabled(false);
  levelIcoImageView = std::make_shared<ImageView>();
  sexImgeView = std::make_shared<ImageView>();
  levelImgeView = std::make_shared<ImageView>();
  userNameLabel = kernixLabel(16, "#333333");
  userNameLabel->setTextAlignment(TextAlignment::Center);
  kernixCountLabel = kernixLabel(14, "#0eaa22");
  kernixCountLabel->setTextAlignment(TextAlignment::Center);
  // The order of this list is the stacking order: the place picture covers the head button, and
  // the crown and level icon lie above both.
  for (ViewRef v : std::vector<ViewRef>{rankImageView, headerImageButton, rankHeadImageView, crownImageView,
                                        levelIcoImageView, sexImgeView, levelImgeView, userNameLabel,
                                        kernixCountLabel, splitLine})
    contentView()->addSubview(v);
}

void PXTop3ListCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double w = contentView()->width(), h = height();
  rankImageView->setFrame(makeRect(0, 10, 40, 20));
  // The head and the place picture share one centre: 18 + 32 and 12 + 38 both give y = 50, leaving
  // a 6 point rim around the head. Change both frames together.
  headerImageButton->setFrame(makeRect((w - 64) / 2, 18, 64, 64));
  rankHeadImageView->setFrame(makeRect((w - 76) / 2, 12, 76, 76));
  crownImageView->setFrame(makeRect((w - 30) / 2, 2, 30, 20));
  // Tucks the icon into the head's lower right corner, so the button's frame must be set first.
  // With w = 320 the head ends at (192, 82) and the icon starts at (176, 66).
  levelIcoImageView->setFrame(makeRect(headerImageButton->right() - 16, headerImageButton->bottom() - 16, 16, 16));
  userNameLabel->setFrame(makeRect(0, 90, w, 20));
  // Gender, level and points form one line around the middle. With w = 320 they start at x = 120,
  // 137 and 168, and the points label is 152 wide, ending at the right edge.
  sexImgeView->setFrame(makeRect(w / 2 - 40, 114, 14, 14));
  levelImgeView->setFrame(makeRect(w / 2 - 23, 115, 30, 12));  // the level picture's proportions
  kernixCountLabel->setFrame(makeRect(w / 2 + 8, 112, w / 2 - 8, 18));
  // Replaces the centring from setCellUI, so the number starts right beside the level badge
  // whatever its length.
  kernixCountLabel->setTextAlignment(TextAlignment::Left);
  splitLine->setFrame(makeRect(0, h - buttomLineHeight, w, buttomLineHeight));
}

// `place` counts from 1, hence the index place - 1. Other values return early and leave the cell's
// look as it was.
void PXTop3ListCell::setPlace(std::size_t place) {
  static const char* const kBackgrounds[] = {"#F5ECF6", "#F7F1E0", "#F2F4F6"};
  if (place < 1 || place > 3) return;
  std::string n = std::to_string(place);
  setBackgroundColor(PXAppUtils::colorWithHexString(kBackgrounds[place - 1]));
  contentView()->setBackgroundColor(PXAppUtils::colorWithHexString(kBackgrounds[place - 1]));
  rankImageView->setImage(os::gfx::Image::named("tag_no" + n));
  crownImageView->setImage(os::gfx::Image::named("icon_crown_" + n + ".png"));
  rankHeadImageView->setImage(os::gfx::Image::named("pic_no" + n + ".png"));
}

void PXTop3ListCell::setListModel(const std::shared_ptr<PXKernixListModel>& model) {
  listModel = model;
  if (!model) return;
  // A reused cell still shows the previous giver; clearing first keeps that face from standing
  // beside the new name while the picture loads.
  headerImageButton->setBackgroundImage_forState(nullptr, ControlStateNormal);
  loadKernixHead(headerImageButton, model->headText(), "logo_default_1");
  // Gender 1 gets the male icon and any other value the female one.
  sexImgeView->setImage(os::gfx::Image::named(model->gender == 1 ? "icon_male" : "icon_female"));
  levelIcoImageView->setImage(PXAppUtils::fetchLevelIco_isBigIco(model->level, true));
  levelImgeView->setImage(PXAppUtils::NewMethodFetchLevelImage(model->level));
  userNameLabel->setText(model->nameText());
  kernixCountLabel->setText(std::to_string(model->value));
}

void PXOtherListCell::setCellUI() {
  PXBaseCell::setCellUI();
  bottomline->setHidden(true);
  headerImageButton = std::make_shared<Button>();
  rankLabel = kernixLabel(14, "#999999");
  splitLine = kernixSplitLine();
  nickLabel = kernixLabel(15, "#333333");
  kernixCountLabel = kernixLabel(14, "#0eaa22");
  kernixCountLabel->setTextAlignment(TextAlignment::Right);
  levelIcoImageView = std::make_shared<ImageView>();
  levelImageView = std::make_shared<ImageView>();
  genderImageView = std::make_shared<ImageView>();
  // The level icon comes after the head button in this list because it overlaps the head's corner
  // and has to be drawn above it.
  for (ViewRef v : std::vector<ViewRef>{rankLabel, headerImageButton, levelIcoImageView, nickLabel, genderImageView,
                                        levelImageView, kernixCountLabel, splitLine})
    contentView()->addSubview(v);
}

void PXOtherListCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double w = contentView()->width(), h = height();
  rankLabel->setFrame(makeRect(12, 20, 50, 20));
  headerImageButton->setFrame(makeRect(62, 8, 44, 44));
  // The head spans x 62 to 106 and y 8 to 52, so this icon covers its lower right corner and
  // sticks out 2 points to the right.
  levelIcoImageView->setFrame(makeRect(94, 38, 14, 14));
  nickLabel->setFrame(makeRect(116, 10, w - 220, 20));
  genderImageView->setFrame(makeRect(116, 34, 14, 14));
  levelImageView->setFrame(makeRect(134, 35, 30, 12));  // the level picture's proportions
  // Ends 12 points from the right edge: with w = 320 it runs from 208 to 308. Its text is
  // right-aligned, so the numbers of all rows line up there.
  kernixCountLabel->setFrame(makeRect(w - 112, 20, 100, 20));
  splitLine->setFrame(makeRect(12, h - buttomLineHeight, w - 12, buttomLineHeight));
}

void PXOtherListCell::setListModel(const std::shared_ptr<PXKernixListModel>& model) {
  listModel = model;
  if (!model) return;
  headerImageButton->setBackgroundImage_forState(nullptr, ControlStateNormal);
  // No fallback here, unlike the top cell: a failed load leaves the head without a picture.
  loadKernixHead(headerImageButton, model->headText(), nullptr);
  genderImageView->setImage(os::gfx::Image::named(model->gender == 1 ? "icon_male" : "icon_female"));
  levelIcoImageView->setImage(PXAppUtils::fetchLevelIco_isBigIco(model->level, true));
  levelImageView->setImage(PXAppUtils::NewMethodFetchLevelImage(model->level));
  nickLabel->setText(model->nameText());
  kernixCountLabel->setText(std::to_string(model->value));
}
