/*
 * Draws an elf card whose lower part depends on the status: hours still needed, a running
 * countdown, or a level with an experience bar. setElfInfoModel switches those parts on and off,
 * then loads picture, colours and name the same way for all of them. The countdown view drives the
 * owner's two blocks through this cell, and prepareForReuse cuts that link. The static helpers
 * dress and loadPicture hold no state and also serve other cells.
 */
#include "elves/PXElfCell.h"

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "elves/PXElfVocabulary.h"
#include "os/runloop/Bind.h"
#include "os/ui/ImageLoader.h"

using namespace os::ui;

OS_REGISTER(PXElfCell) {}

namespace {
// Falls back to the system font of the same size if the named font is not available.
os::gfx::Font lightFont(double size) {
  return os::gfx::Font::fontWithName("HelveticaNeue-Light", size).value_or(os::gfx::Font::systemFont(size));
}
}  // namespace

void PXElfCell::dress(ImageView* headBg, Label* name, ImageView* nameBg, ImageView* attrIcon, std::int64_t rareId,
                      std::int64_t attr) {
  // Each view may be null and is then skipped, so a caller can dress just the parts it has.
  if (headBg) headBg->setImage(PXAppUtils::fetchElfHeadBgImageWithRare(rareId));
  if (nameBg) nameBg->setImage(PXAppUtils::fetchElfNameBgImageWithRare(rareId));
  if (name) name->setTextColor(PXAppUtils::fetchElfNameColorWithRare(rareId).value_or(Color::black()));
  if (attrIcon) attrIcon->setImage(PXAppUtils::fetchElfAttrImageWithAttr(attr));
}

void PXElfCell::loadPicture(const std::shared_ptr<ImageView>& view, const std::string& url) {
  // Cleared first, so a reused view does not show the previous elf while the new picture loads, or
  // at all when the address is empty.
  view->setImage(nullptr);
  if (!url.empty()) ImageLoader::shared().setImageWithURL(view, url);
}

void PXElfCell::initWithFrame(const os::Rect& frame) {
  CollectionViewCell::initWithFrame(frame);
  double w = frame.width();
  auto content = contentView();
  content->setBackgroundColor(Color::white());
  layer().setCornerRadius(5);
  setClipsToBounds(true);
  headBgImage = std::make_shared<ImageView>(makeRect(0, 0, w, w));
  headImageView = std::make_shared<ImageView>(makeRect(10, 10, w - 20, w - 20));
  attrImage = std::make_shared<ImageView>(makeRect(4, 4, 18, 18));
  carrayElfImage = std::make_shared<ImageView>(makeRect(w - 22, 4, 18, 18));
  carrayElfImage->setImage(os::gfx::Image::named("icon_elf_carry"));
  carrayElfImage->setHidden(true);
  nameBgImage = std::make_shared<ImageView>(makeRect(0, w, w, 20));
  nameLabel = std::make_shared<Label>(makeRect(0, w, w, 20));
  nameLabel->setTextAlignment(TextAlignment::Center);
  nameLabel->setFont(os::gfx::Font::systemFont(12));
  levelLabel = std::make_shared<Label>(makeRect(0, w + 20, w, 14));
  levelLabel->setTextAlignment(TextAlignment::Center);
  levelLabel->setHidden(true);
  // The bar's full width is a share of the screen, not of the card: on a screen 375 points wide it
  // is 95. setElfInfoModel repeats the same factor for the fill, so the two have to change
  // together.
  double barW = Screen::main().bounds().width() * 0.25333333333333335;
  levelProgressBgImage = std::make_shared<ImageView>(makeRect((w - barW) / 2, w + 36, barW, 5));
  levelProgressBgImage->setImage(UIImageSlicing::slicingImageNamed("bg_rate"));
  levelProgressBgImage->setBackgroundColor(Color::rgb255(230, 230, 230));
  // Starts with no width and gets its length from the experience rate.
  levelProgressImage = std::make_shared<ImageView>(makeRect((w - barW) / 2, w + 36, 0, 5));
  levelProgressImage->setBackgroundColor(Color::rgb255(14, 170, 34));
  levelProgressImage->setHidden(true);
  countDownView = std::make_shared<PXCountDownTimerView>();
  countDownView->setFrame(makeRect((w - barW * 0.96) / 2, w + 22, barW, 14));
  countDownView->setHidden(true);
  for (auto v : std::vector<ViewRef>{headBgImage, headImageView, attrImage, carrayElfImage, nameBgImage, nameLabel,
                                      levelLabel, levelProgressBgImage, levelProgressImage, countDownView})
    content->addSubview(v);
}

void PXElfCell::prepareForReuse() {
  CollectionViewCell::prepareForReuse();
  // A reused card never goes on counting for the egg it showed before.
  countDownView->stop();
  // The owner has to set both blocks again after reuse; until then ticks and the zero action reach
  // nobody.
  cellCountDownBlock = nullptr;
  cellCountDownToZeroBlock = nullptr;
}

void PXElfCell::setElfInfoModel(const PXMyElfInfoModelRef& m) {
  // A null model leaves the card, and any count on it, untouched.
  if (!m) return;
  if (elfInfoModel != m) countDownView->stop();  // the count belongs to one egg
  elfInfoModel = m;
  carrayElfImage->setHidden(!m->isShow);
  switch (m->status) {
    case 0:
      countDownView->setHidden(true);
      // Stops a count left from an earlier status of the same model, which the check above does
      // not catch.
      countDownView->stop();
      levelLabel->setHidden(false);
      levelProgressImage->setHidden(true);
      levelProgressBgImage->setHidden(true);
      levelLabel->setText(PXElfVocabulary::hoursToHatchText(m->remainHatchHours));
      levelLabel->setTextColor(Color::rgb255(185, 99, 0));
      levelLabel->setFont(lightFont(10));
      break;
    case 1: {
      countDownView->setHidden(false);
      levelLabel->setHidden(true);
      levelProgressImage->setHidden(true);
      levelProgressBgImage->setHidden(true);
      std::weak_ptr<PXElfCell> weak = std::static_pointer_cast<PXElfCell>(shared_from_this());
      // The owner's block is looked up when the count ends, so it may be set or replaced after
      // this point. The weak reference avoids a cycle, as the cell owns the countdown view that
      // holds this callback.
      countDownView->timeToZeroBlock = os::bindWeak(weak, [](PXElfCell& self) {
        if (self.cellCountDownToZeroBlock) self.cellCountDownToZeroBlock();
      });
      countDownView->timeDown = os::bindWeak(weak, [](PXElfCell& self) {
        if (self.cellCountDownBlock) self.cellCountDownBlock(self.elfInfoModel);
      });
      // Comes after both callbacks are set because it ticks at once: a block the owner wants
      // called for that first tick must be in place before setElfInfoModel. Setting the same model
      // again during a count does not restart it.
      countDownView->configCountDownWithSeconds(m->remainHatchLength);
      break;
    }
    case 2:
      countDownView->setHidden(true);
      countDownView->stop();
      levelLabel->setHidden(false);
      levelProgressBgImage->setHidden(false);
      levelLabel->setFont(lightFont(10));
      // The values 1 and 3 replace the level with an advance hint; any other value shows the plain
      // level.
      if (m->canUp == 1 || m->canUp == 3) {
        levelLabel->setText(m->canUp == 1 ? "可进阶" : "可升华");
        levelLabel->setTextColor(Color::rgb255(0, 117, 54));
      } else {
        levelLabel->setText("Lv." + std::to_string(m->currLevel));
        levelLabel->setTextColor(Color::rgb255(24, 115, 5));
      }
      // The cap is written back into the model, so others holding the same model see 100 as well.
      if (m->rate > 100) m->rate = 100;
      // Zero still counts as a valid rate and shows a fill without width; a negative one hides the
      // fill and leaves the bar's background.
      if (m->rate >= 0) {
        levelProgressImage->setHidden(false);
        if (auto img = UIImageSlicing::slicingImageNamed("rate")) levelProgressImage->setImage(img);
        // The rate is a percentage of the full bar: on a screen 375 points wide, a rate of 40
        // gives 95 * 40 / 100 = 38 points.
        levelProgressImage->setWidth(Screen::main().bounds().width() * 0.25333333333333335 * m->rate / 100);
      } else {
        levelProgressImage->setHidden(true);
      }
      break;
    // An unknown status leaves the lower part of the card as it was; picture, colours and name
    // below are still updated.
    default: break;
  }
  loadPicture(headImageView, m->ico);
  dress(headBgImage.get(), nameLabel.get(), nameBgImage.get(), attrImage.get(), m->rareId, m->attr);
  nameLabel->setText(m->nick);
}
