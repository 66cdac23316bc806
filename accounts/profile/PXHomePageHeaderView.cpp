/*
 * Shows the top of a user's home page: a coloured band with portrait, name and location, then the
 * count columns, then a strip of contributors. The constructor creates the subviews without
 * frames, and createView adds the line widths and edge margin from awakeFromNib.
 * setOtherHomePageModel fills in the texts and pictures and forces a layout. layoutSubviews works
 * out the frames from the current width, while drawRect paints the bands behind them; the two
 * share vertical positions and pulledHeight, so they have to be changed together.
 */
#include "accounts/public/PXHomePageHeaderView.h"

#include <cstdio>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"

using namespace os::ui;

OS_REGISTER(PXHomePageHeaderView) {}

namespace {

std::shared_ptr<Label> label(double size, Color color, TextAlignment align = TextAlignment::Center) {
  return Label::make(size, color, align);
}

// The title is pinned to the top with an 8-point inset, which leaves the lower part of the
// 62-point button free for the caption that layoutSubviews puts at y 36.
std::shared_ptr<Button> countButton() {
  auto b = std::make_shared<Button>();
  b->setTitleColor_forState(PXAppUtils::colorWithHexString("#333333"), ControlStateNormal);
  b->titleLabel()->setFont(Font::boldSystemFont(17));
  b->setContentVerticalAlignment(ContentVerticalAlignment::Top);
  b->setContentEdgeInsets(os::EdgeInsets{8, 0, 0, 0});
  return b;
}

void addCaption(const std::shared_ptr<Button>& b, const std::string& text) {
  auto caption = label(12, PXAppUtils::colorWithHexString("#999999"));
  caption->setText(text);
  // layoutSubviews finds the caption again by this tag, as no field keeps it. The title of the
  // contributors strip uses 8 in the same way.
  caption->setTag(7);
  b->addSubview(caption);
}

}  // namespace

// Counts up to 9999 are written out in full; above that they are given in units of ten thousand,
// rounded to one decimal. So 9999 stays "9999", 10000 becomes "1.0万" and 12345 becomes "1.2万".
std::string PXHomePageHeaderView::countText(std::int64_t count) {
  if (count > 9999) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f万", static_cast<double>(count) / 10000.0);
    return buf;
  }
  return std::to_string(count);
}

// The view is built in code, so awakeFromNib has to be called by hand. A header made directly with
// the constructor would miss the values set there.
std::shared_ptr<PXHomePageHeaderView> PXHomePageHeaderView::createView() {
  auto v = std::make_shared<PXHomePageHeaderView>();
  v->awakeFromNib();
  return v;
}

PXHomePageHeaderView::PXHomePageHeaderView() : View(makeRect(0, 0, Screen::main().bounds().width(), kDesignHeight)) {
  setBackgroundColor(Color::white());
  Color white = Color::white();
  userHeaderImageView = std::make_shared<ImageView>();
  userHeaderImageView->setImage(os::gfx::Image::named("logo_default_1"));
  nickNameLabel = label(17, white);
  nickNameLabel->setFont(Font::boldSystemFont(17));
  sexImageView = std::make_shared<ImageView>();
  levelImageView = std::make_shared<ImageView>();
  levelIco = std::make_shared<ImageView>();
  pexoraId = label(12, white);
  signLabel = label(13, white);
  locationImage = std::make_shared<ImageView>(os::gfx::Image::named("icon_location_gray"));
  locationLabel = label(12, white, TextAlignment::Left);
  diamondImg = std::make_shared<ImageView>(os::gfx::Image::named("icon_diamond_small"));
  sendTextLabel = label(12, white, TextAlignment::Left);
  sendTextLabel->setText("送出");
  jewelSendLabel = label(12, white, TextAlignment::Left);
  fengeLine = std::make_shared<View>();
  fengeLine->setBackgroundColor(Color::white(1, 0.6));
  attentionCountButton = countButton();
  addCaption(attentionCountButton, "关注");
  followerCountButton = countButton();
  addCaption(followerCountButton, "粉丝");
  liveCountButton = countButton();
  addCaption(liveCountButton, "直播");
  splitLineView1 = std::make_shared<View>();
  splitLineView2 = std::make_shared<View>();
  for (auto& l : {splitLineView1, splitLineView2}) l->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  KernixList = std::make_shared<Button>();
  KernixList->setBackgroundColor(Color::white());
  auto kernixTitle = label(14, PXAppUtils::colorWithHexString("#333333"), TextAlignment::Left);
  kernixTitle->setText("Kernix贡献榜");
  kernixTitle->setTag(8);
  KernixList->addSubview(kernixTitle);
  firstUserImage = std::make_shared<ImageView>();
  secondUserImage = std::make_shared<ImageView>();
  thirdUserImage = std::make_shared<ImageView>();
  crownOneImageView = std::make_shared<ImageView>();
  crownTwoImageView = std::make_shared<ImageView>();
  crownThreeImageView = std::make_shared<ImageView>();
  for (auto& v : {firstUserImage, secondUserImage, thirdUserImage, crownOneImageView, crownTwoImageView,
                  crownThreeImageView})
    KernixList->addSubview(v);
  liveButton = std::make_shared<Button>();
  // Stays hidden until a model with a non-zero liveType arrives.
  liveButton->setHidden(true);
  backButton = std::make_shared<Button>();
  backButton->setImage_forState(os::gfx::Image::named("btn_back_white_10_normal"), ControlStateNormal);
  editButton = std::make_shared<Button>();
  editButton->setTitle_forState("编辑", ControlStateNormal);
  editButton->titleLabel()->setFont(Font::systemFont(14));
  messageButton = std::make_shared<Button>();
  messageButton->setTitle_forState("私信", ControlStateNormal);
  messageButton->titleLabel()->setFont(Font::systemFont(14));
  // The me tab's unread badge: digits of the home tab's badge on its white dot.
  messageCountButton = std::make_shared<Button>();
  messageCountButton->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateNormal);
  messageCountButton->titleLabel()->setFont(Font::boldSystemFont(9));
  searchBtn = std::make_shared<Button>();
  searchBtn->setTitle_forState("搜索", ControlStateNormal);
  searchBtn->titleLabel()->setFont(Font::systemFont(14));
  // The element type is spelled out because the list mixes labels, image views and buttons. The
  // order is also the stacking order: views added later lie above earlier ones where they overlap.
  for (ViewRef v : std::vector<ViewRef>{userHeaderImageView, nickNameLabel, sexImageView, levelImageView, levelIco,
                                        pexoraId, signLabel, locationImage, locationLabel, diamondImg, sendTextLabel,
                                        jewelSendLabel, fengeLine, attentionCountButton, followerCountButton,
                                        liveCountButton, splitLineView1, splitLineView2, KernixList, liveButton,
                                        backButton, editButton, messageButton, messageCountButton, searchBtn})
    addSubview(v);
}

void PXHomePageHeaderView::awakeFromNib() {
  lineWidth = 0.5;
  splitLine2WidthConstraint = 0.5;
  // The gap between the edit button and the right edge, wider on screens exactly 736 points high.
  nextBtnTralingContraint = Screen::main().bounds().height() == 736 ? 19 : 16;
}

void PXHomePageHeaderView::layoutSubviews() {
  View::layoutSubviews();
  double w = width();
  const double band = 262;  // the coloured top of the header
  backButton->setFrame(makeRect(6, 22, 40, 36));
  editButton->setFrame(makeRect(w - nextBtnTralingContraint - editButtonWidthConstraint, 26, editButtonWidthConstraint, 28));
  searchBtn->setFrame(makeRect(w - 130, 26, 44, 28));
  messageButton->setFrame(makeRect(w - 180, 26, 44, 28));
  messageCountButton->setFrame(makeRect(w - 142, 22, messageCountButtonWidthConstraint, messageCountButtonHeightConstraint));
  liveButton->setFrame(makeRect(w - 96, 70, 80, 30));
  userHeaderImageView->setFrame(makeRect(w / 2 - 40, 60, 80, 80));
  levelIco->setFrame(makeRect(w / 2 + 20, 120, 20, 20));

  // The name, the gender and (where it is shown) the level picture are centred as one.
  double nameWidth = std::min(w - 120, nickNameLabel->sizeThatFits({w, 22}).width);
  // The 4 and 16 are the gap and the gender icon; the other 4 and 36 count only while the level
  // picture is visible. With a width of 375 and a name 100 wide, the group is 160 and starts at
  // 107.5, or 120 and starts at 127.5 without the level.
  double groupWidth = nameWidth + 4 + 16 + (levelImageView->isHidden() ? 0 : 4 + 36);
  double x = (w - groupWidth) / 2;
  nickNameLabel->setFrame(makeRect(x, 150, nameWidth, 22));
  sexImageView->setFrame(makeRect(x + nameWidth + 4, 153, 16, 16));
  levelImageView->setFrame(makeRect(x + nameWidth + 24, 153, 36, 16));  // the level picture's size
  pexoraId->setFrame(makeRect(0, 176, w, 16));
  signLabel->setFrame(makeRect(20, 196, w - 40, 18));

  double locWidth = std::min(140.0, locationLabel->sizeThatFits({w, 16}).width);
  double sendWidth = sendTextLabel->sizeThatFits({w, 16}).width;
  double jewelWidth = std::min(100.0, jewelSendLabel->sizeThatFits({w, 16}).width);
  // Adds up each piece and gap of the location and gift line so that it can be centred as a whole;
  // the offsets below must follow the same sums. With a width of 375, texts 60, 24 and 30 wide and
  // a line of 0.5, the row is 174.5 and starts at 100.25. The diamond then lands at 198.75 and the
  // last label ends at 274.75, again 100.25 from the edge.
  double row = 14 + 4 + locWidth + 10 + lineW + 10 + 14 + 4 + sendWidth + 4 + jewelWidth;
  double rx = (w - row) / 2;
  locationImage->setFrame(makeRect(rx, 221, 12, 14));
  locationLabel->setFrame(makeRect(rx + 18, 220, locWidth, 16));
  fengeLine->setFrame(makeRect(rx + 18 + locWidth + 10, 222, lineW, 12));
  double dx = rx + 18 + locWidth + 20 + lineW;
  diamondImg->setFrame(makeRect(dx, 222, 14, 12));
  sendTextLabel->setFrame(makeRect(dx + 18, 220, sendWidth, 16));
  jewelSendLabel->setFrame(makeRect(dx + 22 + sendWidth, 220, jewelWidth, 16));

  // The counts: three columns, or two centred ones while the lives count is hidden.
  bool three = !liveCountButton->isHidden() && liveCountButton->superview();
  double top = band + 8, colH = 62;
  double cols = three ? 3 : 2;
  double colW = three ? w / 3 : 120;
  // Two columns of 120 are centred and then shifted by the offset from
  // layoutFollowButtonAndAttentionButton. At a width of 375 and an offset of 0 they start at 67.5.
  double left = three ? 0 : (w - 2 * colW) / 2 + followAndAttentionSuperViewConstraint;
  attentionCountButton->setFrame(makeRect(left, top, colW, colH));
  followerCountButton->setFrame(makeRect(left + colW, top, colW, colH));
  if (three) liveCountButton->setFrame(makeRect(2 * colW, top, colW, colH));
  for (auto& b : {attentionCountButton, followerCountButton, liveCountButton})
    if (auto caption = b->viewWithTag(7)) caption->setFrame(makeRect(0, 36, b->width(), 16));
  splitLineView1->setFrame(makeRect(left + colW - lineWidth / 2, top + 14, lineWidth, 34));
  // With three columns this line separates the second from the third. With two it falls at the
  // right end of the pair, moved by the extra constant.
  splitLineView2->setFrame(makeRect(left + 2 * colW - splitLine2WidthConstraint / 2 +
                                        (cols > 2 ? 0 : splitLine2LeadingTOfollowButtonTrailingConstraint),
                                    top + 14, splitLine2WidthConstraint, 34));

  // The contributors strip fills the rest of the header, its faces centred in it.
  double stripTop = top + colH + 10, stripHeight = kDesignHeight - stripTop;
  KernixList->setFrame(makeRect(0, stripTop, w, stripHeight));
  if (auto t = KernixList->viewWithTag(8)) t->setFrame(makeRect(12, 0, 120, stripHeight));
  // Three faces of 40 points at a step of 46, which leaves 6 between neighbours. At a width of 375
  // they start at 225, 271 and 317.
  double ix = w - 12 - 3 * 46, iy = (stripHeight - 40) / 2;
  for (auto [img, crown] : {std::pair{firstUserImage, crownOneImageView}, std::pair{secondUserImage, crownTwoImageView},
                            std::pair{thirdUserImage, crownThreeImageView}}) {
    img->setFrame(makeRect(ix, iy, 40, 40));
    // An offset of 28 puts the 12-point crown flush in the lower right corner of the 40-point
    // face.
    crown->setFrame(makeRect(ix + 28, iy + 28, 12, 12));
    ix += 46;
  }

  // A header pulled taller grows at its top: the coloured band takes the extra height
  // and what lies under it keeps its place on the screen.
  if (double grown = pulledHeight(); grown > 0)
    for (auto& v : subviews()) v->setFrame(os::gfx::rectOffset(v->frame(), 0, grown));
}

// Clamped at 0, so a header shorter than the design height shifts nothing upwards. layoutSubviews
// and drawRect both use it, which keeps the subviews and the painted bands moving together.
double PXHomePageHeaderView::pulledHeight() const { return std::max(0.0, height() - kDesignHeight); }

void PXHomePageHeaderView::drawRect(GraphicsContext& ctx, const os::Rect&) {
  ctx.setFillColor(PXAppUtils::colorWithHexString("#22CF70"));
  double grown = pulledHeight();
  // The 262 repeats the band height of layoutSubviews. Pulled 50 points taller, the coloured part
  // is 312 high and the grey bar starts at 382.
  ctx.fillRect(makeRect(0, 0, width(), 262 + grown));
  ctx.setFillColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  ctx.fillRect(makeRect(0, 332 + grown, width(), 10));
}

// Accepts a null model, or one without user info or values: counts then read "0", the name is
// empty and the default texts and pictures appear. The string fields are checked with isString
// before they are read, so a value of another type is treated as missing.
void PXHomePageHeaderView::setOtherHomePageModel(const std::shared_ptr<PXOtherHomePageHeadModel>& model) {
  otherHomePageModel = model;
  lineW = 0.5;
  auto info = model ? model->userInfo : nullptr;
  auto value = model ? model->userValue : nullptr;
  jewelSendLabel->setText(countText(value ? value->jewelSend : 0));
  attentionCountButton->setTitle_forState(countText(value ? value->followNum : 0), ControlStateNormal);
  followerCountButton->setTitle_forState(countText(value ? value->fansNum : 0), ControlStateNormal);
  // A negative number of lives is shown as 0.
  liveCountButton->setTitle_forState(countText(value ? std::max<std::int64_t>(0, value->liveNum) : 0), ControlStateNormal);

  std::string head = info && info->head.isString() ? info->head.str() : std::string();
  UIImageViewPXExtension::sd_circleImage_placeholder(userHeaderImageView, head, os::gfx::Image::named("logo_default_1"));
  // Before the first layout the picture has no height yet, so 40 is used, half of the 80 points
  // that layoutSubviews gives it. Either way the result is a circle.
  userHeaderImageView->layer().setCornerRadius(userHeaderImageView->height() > 0 ? userHeaderImageView->height() / 2 : 40);
  userHeaderImageView->setClipsToBounds(true);
  userHeaderImageView->layer().setBorderWidth(2);
  userHeaderImageView->layer().setBorderColor(Color::rgb255(54, 145, 124));

  nickNameLabel->setText(info && info->name.isString() ? info->name.str() : std::string());
  pexoraId->setText("魅力值：" + std::to_string(info ? info->uid : 0));
  // An empty signature gets the placeholder text, while one that is missing or not a string leaves
  // the line blank.
  if (info && info->about.isString()) signLabel->setText(info->about.str().empty() ? "暂无签名" : info->about.str());
  else signLabel->setText("");
  std::int64_t level = info ? info->level : 0;
  levelImageView->setImage(PXAppUtils::fetchLevelImage(level));
  levelIco->setImage(PXAppUtils::fetchLevelIco_isBigIco(level, true));
  std::string city = info && info->city.isString() ? info->city.str() : std::string();
  locationLabel->setText(city.empty() ? "难道在火星？" : city);
  sexImageView->setImage(os::gfx::Image::named(info && info->gender == 1 ? "icon_male_solid" : "icon_female_solid"));

  std::int64_t liveType = model ? model->liveType : 0;
  // Type 0 hides the button; type 1 has its own picture and any other value gets the second one.
  liveButton->setHidden(liveType == 0);
  if (liveType != 0)
    liveButton->setBackgroundImage_forState(os::gfx::Image::named(liveType == 1 ? "btn_zhiboing_normal" : "btn_simibo_normal"),
                                            ControlStateNormal);
  // The layout must run at once, because the call below reads the widths of the two count buttons,
  // which may have none before it.
  setNeedsLayout();
  layoutIfNeeded();
  if (liveCountButton->isHidden() || !liveCountButton->superview()) layoutFollowButtonAndAttentionButton();
}

void PXHomePageHeaderView::layoutFollowButtonAndAttentionButton() {
  followAndAttentionSuperViewConstraint = 0;
  // Half the width difference of the two buttons moves the pair in the two-column layout; equal
  // widths give 0 and leave it centred. The new offset takes effect in the layout pass requested
  // below.
  followAndAttentionSuperViewConstraint = (followerCountButton->width() - attentionCountButton->width()) / 2;
  setNeedsLayout();
}
