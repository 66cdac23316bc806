#include "feeds/PXNewestTabViewCell.h"

#include "feeds/FeedsSupport.h"
#include "os/ui/ImageLoader.h"

using namespace os::ui;
using os::EdgeInsets;
using os::Point;
using os::Rect;
using os::Size;

OS_REGISTER(PXNewestTabViewCell) {}

void PXNewestTabViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  PXBaseCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  auto content = contentView();
  coverImg = std::make_shared<ImageView>();
  coverImg->setClipsToBounds(true);
  coverImg->setContentMode(ContentMode::ScaleAspectFill);
  content->addSubview(coverImg);
  auto label = [&](double size, Color colour) {
    auto l = Label::make(size, colour);
    content->addSubview(l);
    return l;
  };
  nameLabel = label(15, Color::rgb255(51, 51, 51));
  describeLabe = label(13, Color::rgb255(102, 102, 102));
  adressLabel = label(12, Color::rgb255(153, 153, 153));
  watchNum = label(12, Color::rgb255(14, 170, 34));
  watchNum->setTextAlignment(TextAlignment::Right);
}

void PXNewestTabViewCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double W = contentView()->w();
  coverImg->setFrame(makeRect(12, 12, 76, 76));
  nameLabel->setFrame(makeRect(100, 14, W - 190, 18));
  watchNum->setFrame(makeRect(W - 92, 14, 80, 18));
  describeLabe->setFrame(makeRect(100, 42, std::min(describeLabe->w(), W - 112), 16));
  adressLabel->setFrame(makeRect(100, 68, W - 112, 14));
  if (bottomline) bottomline->setX(100);
}

void PXNewestTabViewCell::setNewestModel(const std::shared_ptr<PXNewestModel>& m) {
  newestModel_ = m;
  if (!m) return;
  // The cover is fetched anew at every fill, past the image cache, so a cover changed
  // at the same address shows after a refresh; the anchor's large head stands in when
  // it does not arrive or is no picture.
  std::weak_ptr<ImageView> weakCover = coverImg;
  std::string headHD = m->headHD.str();
  feeds::fetchPictureUncached(m->cover.isString() ? m->cover.str() : std::string(), m,
                              [weakCover, headHD](ImageRef image) {
                                auto view = weakCover.lock();
                                if (!view) return;
                                if (image) view->setImage(image);
                                else ImageLoader::shared().setImageWithURL(view, headHD, Image::named("logo_default_1"));
                              });
  std::string city = m->city.str();
  adressLabel->setText(city.empty() ? "难道在火星？" : city);
  watchNum->setText(std::to_string(m->watchCount));
  std::string title = m->title.str();
  describeLabe->setText(title.empty() ? "无标题" : title);
  describeLabe->sizeToFit();
  nameLabel->setText(m->name.str());
  layoutIfNeeded();
  setNeedsLayout();
}
