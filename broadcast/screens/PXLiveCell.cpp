/*
 * Draws one row of a list of lives from a PXLiveModel. The views are made once per cell;
 * setLiveModel refills them and asks for a layout, which places them by fixed offsets and the
 * measured height of the title. Row height and layout measure the title separately, so their
 * numbers must be changed together.
 */
#include "broadcast/screens/PXLiveCell.h"

#include <cstdio>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Image.h"

using namespace os::ui;

// The home page's lives list makes this row by name and fills it through these.
OS_REGISTER(PXLiveCell) {
  c.property("splitLine", &PXLiveCell::splitLine, "UIView");
  c.method("setLiveModel", 1, [](PXLiveCell& cell, const os::Args& a) {
    // An argument that is absent or no PXLiveModel arrives as null, which setLiveModel accepts.
    cell.setLiveModel(a.empty() ? nullptr : std::dynamic_pointer_cast<PXLiveModel>(a[0].object()));
    return os::Value();
  });
}

// 99999 stays "99999", 100000 becomes "10.0万" and 123456 "12.3万".
std::string PXLiveCell::watchCountText(std::int64_t count) {
  if (count > 99999) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f万", static_cast<double>(count) / 10000.0);
    return buf;
  }
  return std::to_string(count);
}

// Type 2 has a picture for both states; other types have one only while the status is not 0.
std::string PXLiveCell::tagImageName(std::int64_t type, std::int64_t status) {
  if (type == 2) return status != 0 ? "tag_simibo_on" : "tag_simibo_off";
  return status != 0 ? "tag_zhiboing" : "";
}

void PXLiveCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  PXBaseCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  auto content = contentView();
  auto label = [&](double size, Color colour) {
    auto l = Label::make(size, colour);
    content->addSubview(l);
    return l;
  };
  userHeadImageView = std::make_shared<ImageView>();
  content->addSubview(userHeadImageView);
  levelIcoImgeView = std::make_shared<ImageView>();
  content->addSubview(levelIcoImgeView);
  liveTagImageView = std::make_shared<ImageView>();
  content->addSubview(liveTagImageView);
  timeLabel = label(12, Color::rgb255(153, 153, 153));
  watchCountLabel = label(12, Color::rgb255(14, 170, 34));
  watchCountLabel->setTextAlignment(TextAlignment::Right);
  contentLabel = label(14, Color::rgb255(51, 51, 51));
  contentLabel->setNumberOfLines(0);
  splitLine = std::make_shared<View>();
  splitLine->setBackgroundColor(Color::rgb255(221, 221, 221));
  content->addSubview(splitLine);
}

double PXLiveCell::fittingHeight() const {
  double W = Screen::main().bounds().width();
  // W - 72 is the 60 points left of the title and 12 right of it. A title 17 points high gives a
  // row of 85: it starts at 56, ends at 73 and leaves 12 below. An empty title gives 60.
  double text = contentLabel->text().empty() ? 0 : contentLabel->sizeThatFits({W - 72, 1e6}).height + 8;
  return 60 + text;
}

os::Size PXLiveCell::sizeThatFits(os::Size size) const { return {size.width, fittingHeight()}; }

void PXLiveCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double W = contentView()->w();
  userHeadImageView->setFrame(makeRect(12, 10, 40, 40));
  levelIcoImgeView->setFrame(makeRect(60, 12, 14, 14));  // round: square, as drawn
  timeLabel->setFrame(makeRect(60, 32, W - 200, 14));
  watchCountLabel->setFrame(makeRect(W - 132, 12, 120, 18));
  liveTagImageView->setFrame(makeRect(W - 52, 33, 40, 16));  // the tag's own size
  double text = contentLabel->text().empty() ? 0 : contentLabel->sizeThatFits({W - 72, 1e6}).height;
  contentLabel->setFrame(makeRect(60, 56, W - 72, text));
  // Tied to the bottom edge, so it follows the row's height.
  splitLine->setFrame(makeRect(12, contentView()->h() - lineHeight, W - 12, lineHeight));
}

void PXLiveCell::setLiveModel(const std::shared_ptr<PXLiveModel>& m) {
  liveModel = m;
  // Null replaces the stored model but leaves the former pictures and texts on show.
  if (!m) return;
  UIImageViewPXExtension::sd_circleImage_placeholder(userHeadImageView, m->head.plainText(),
                                                      os::gfx::Image::named("logo_default_1"));
  watchCountLabel->setText(watchCountText(m->watchCount));
  timeLabel->setText(PXAppUtils::transform_48Hours_Date(m->startTime.plainText()));
  contentLabel->setText(m->title.plainText());
  levelIcoImgeView->setImage(PXAppUtils::fetchLevelIco_isBigIco(m->level, false));
  std::string tag = tagImageName(m->type, m->status);
  // Hidden or shown on each fill, because a reused row may still carry the previous live's tag.
  liveTagImageView->setHidden(tag.empty());
  if (!tag.empty()) liveTagImageView->setImage(os::gfx::Image::named(tag));
  // The new title may wrap to another height.
  setNeedsLayout();
}
