/*
 * Builds the level page from a single server reply and draws its progress ring in a layer of its
 * own. viewDidLoad starts the request; its handler keeps the reply in resultDic and, if the
 * reply's state is set, passes it to configUI, which writes into the views made by setUI, so setUI
 * has to run before a reply arrives. The ring takes two steps: drawProgress notes the share, and
 * the next drawRect builds the layer. upgradeRule sends no request; it reads the rules from
 * resultDic and fits the card to their length.
 */
#include "me/level/PXMyLevelController.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "os/gfx/Image.h"
#include "os/runloop/Bind.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"

using namespace os::ui;

OS_REGISTER(PXCycleView) {}
OS_REGISTER(PXPromptView) {}
OS_REGISTER(PXMyLevelController) {}

namespace {

std::int64_t levelInt(const os::Dictionary& d, const char* key) { return d.get(key).toInt(); }

}  // namespace

// ---------------------------------------------------------------- the ring

void PXCycleView::drawProgress(double progress) {
  // Nothing is drawn here: the share is kept and a ring marked as pending, and drawRect does the
  // rest. Several calls before one drawing therefore give a single ring with the last share.
  progress_ = progress;
  // The old ring is a separate layer that a redraw of the view does not clear, so it is hidden now
  // and removed when its successor is built.
  if (progressLayer_) progressLayer_->setOpacity(0);
  pendingRing_ = true;
  setNeedsDisplay();
}

void PXCycleView::drawRect(os::gfx::GraphicsContext&, const os::Rect&) {
  // A drawing may also come without a new share; the present ring layer then stays as it is.
  if (!pendingRing_) return;
  pendingRing_ = false;
  drawCycleProgress();
}

void PXCycleView::drawCycleProgress() {
  // The ring that was made invisible goes: only the newest one stays in the layer.
  if (progressLayer_) progressLayer_->removeFromSuperlayer();
  auto ring = std::make_shared<Layer>();
  ring->setFrame(bounds());
  ring->setOpacity(1);
  double w = bounds().width(), h = bounds().height();
  // On a screen exactly 414 points wide the centre lies 3.5 points lower: in the 150 by 150 view
  // made by setUI, at (75, 78.5) instead of (75, 75).
  os::Point center{w / 2, h / 2 + (Screen::main().bounds().width() == 414 ? 3.5 : 0)};
  // Cairo measures angles from three o'clock, so -π/2 puts the start at the top. A share of 0.25
  // ends at 0, a quarter turn later; 1.0 ends at 3π/2, the full circle, and larger shares are cut
  // to that.
  double end = std::min(progress_, 1.0) * 2 * M_PI - M_PI / 2;
  // The centre and the end angle are captured by value, so the layer can be drawn at any later
  // time without reaching back into this view.
  ring->drawFunction = [center, end](os::gfx::GraphicsContext& ctx, const Layer&) {
    cairo_t* cr = ctx.cairo();
    // Drops any path left in the context; otherwise cairo would join its last point to the arc
    // with a straight line.
    cairo_new_path(cr);
    cairo_arc(cr, center.x, center.y, 62, -M_PI / 2, end);
    cairo_set_line_width(cr, 6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_stroke(cr);
  };
  layer().addSublayer(ring);
  // Kept so that the next drawProgress can hide this ring and the next drawCycleProgress can take
  // it out.
  progressLayer_ = ring;
}

// ---------------------------------------------------------------- the rules card

std::shared_ptr<PXPromptView> PXPromptView::promptView() {
  auto screen = Screen::main().bounds();
  auto v = std::make_shared<PXPromptView>();
  v->setFrame(screen);
  v->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
  double w = screen.width() - 60;
  // The card starts at its largest size, 300 high and centred on the screen, with 30 points free
  // on each side. upgradeRule shrinks it once the text is known.
  v->containerView = std::make_shared<View>(makeRect(30, screen.height() / 2 - 150, w, 300));
  v->containerView->setBackgroundColor(Color::white());
  v->containerView->layer().setCornerRadius(10);
  v->containerView->layer().setMasksToBounds(true);
  v->titleLabel = std::make_shared<Label>(makeRect(0, 16, w, 22));
  v->titleLabel->setTextAlignment(TextAlignment::Center);
  v->titleLabel->setFont(Font::boldSystemFont(16));
  v->contentLabel = std::make_shared<Label>(makeRect(16, 50, w - 32, 234));
  // Zero lifts the limit on lines, so the rules can wrap over as many as they need.
  v->contentLabel->setNumberOfLines(0);
  v->contentLabel->setFont(Font::systemFont(13));
  v->contentLabel->setTextColor(PXAppUtils::colorWithHexString("#666666"));
  v->containerView->addSubview(v->titleLabel);
  v->containerView->addSubview(v->contentLabel);
  v->addSubview(v->containerView);
  v->tap_ = std::make_shared<TapGestureRecognizer>();
  // The prompt owns the recognizer, so a strong reference back to it from the action would keep
  // both alive after the card is closed.
  v->tap_->addAction(os::bindWeak(v, [](PXPromptView& self, GestureRecognizer&) {
    self.dismissView();
  }));
  v->addGestureRecognizer(v->tap_);
  return v;
}

void PXPromptView::dismissView() { removeFromSuperview(); }

// ---------------------------------------------------------------- the page

void PXMyLevelController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  // This is the page's one request of its own: viewWillAppear does not repeat it, so coming back
  // to the page shows the values already there.
  refresh();
}

void PXMyLevelController::setUI() {
  PXBaseViewController::setUI();
  setAutomaticallyAdjustsScrollViewInsets(false);
  setTitle("我的等级");
  // The action holds the page weakly, as the button belongs to the page's own navigation item.
  auto rule = BarButtonItem::withTitle("如何升级", BarButtonItemStyle::Plain,
                                       os::bindWeak(this, [](PXMyLevelController& self, BarButtonItem&) {
                                         self.upgradeRule();
                                       }));
  navigationItem()->setRightBarButtonItem(rule);

  auto root = view();
  double w = root->width(), h = root->height();
  levelBgImageVIEW = std::make_shared<ImageView>(makeRect(0, 0, w, 320));
  // Level 0 falls into the first band, which gives the page a picture until the reply brings the
  // real level.
  levelBgImageVIEW->setImage(os::gfx::Image::named(configLevelBG(0)));
  levelBgImageVIEW->setBackgroundColor(PXAppUtils::colorWithHexString("#7b5cd6"));
  root->addSubview(levelBgImageVIEW);
  // The ring's view spans y 80 to 230. The caption (120 to 136) and the level (138 to 182) lie
  // inside it and are added later, so they appear on top.
  cycleView = std::make_shared<PXCycleView>(makeRect(w / 2 - 75, 80, 150, 150));
  root->addSubview(cycleView);
  auto white = [](double size) {
    auto l = std::make_shared<Label>();
    l->setTextColor(Color::white());
    l->setFont(Font::systemFont(size));
    l->setTextAlignment(TextAlignment::Center);
    return l;
  };
  auto caption = white(12);
  caption->setFrame(makeRect(w / 2 - 60, 120, 120, 16));
  caption->setText("当前等级");
  root->addSubview(caption);
  levelLabel = white(36);
  levelLabel->setFrame(makeRect(w / 2 - 60, 138, 120, 44));
  levelLabel->setText("0");
  root->addSubview(levelLabel);
  defeatRateLabel = white(14);
  defeatRateLabel->setFrame(makeRect(0, 244, w, 20));
  defeatRateLabel->setText("击败了0%用户");
  root->addSubview(defeatRateLabel);
  upgradeLockLabel = white(14);
  upgradeLockLabel->setFrame(makeRect(0, 270, w, 20));
  upgradeLockLabel->setText("距离升级还差:0");
  root->addSubview(upgradeLockLabel);

  auto panel = std::make_shared<View>(makeRect(0, 320, w, h - 320));
  panel->setBackgroundColor(Color::white());
  root->addSubview(panel);
  const char* titles[] = {"今日经验", "本周经验"};
  for (int i = 0; i < 2; ++i) {
    // w is a double, so the halves are exact: with a width of 375 the second column starts at
    // 187.5.
    auto t = std::make_shared<Label>(makeRect(i * w / 2, 24, w / 2, 18));
    t->setText(titles[i]);
    t->setFont(Font::systemFont(14));
    t->setTextColor(PXAppUtils::colorWithHexString("#999999"));
    t->setTextAlignment(TextAlignment::Center);
    panel->addSubview(t);
    auto value = std::make_shared<Label>(makeRect(i * w / 2, 48, w / 2, 28));
    value->setText("0");
    value->setFont(Font::systemFont(22));
    value->setTextColor(PXAppUtils::colorWithHexString("#333333"));
    value->setTextAlignment(TextAlignment::Center);
    panel->addSubview(value);
    (i == 0 ? todayExperienceLabel : weekExperienceLabel) = value;
  }
}

void PXMyLevelController::viewWillAppear(bool animated) {
  PXBaseViewController::viewWillAppear(animated);
  // Paired with end() in viewWillDisappear; the two overrides have to stay in step.
  clearBar_.begin(navigationController());
}

void PXMyLevelController::viewWillDisappear(bool animated) {
  PXBaseViewController::viewWillDisappear(animated);
  clearBar_.end();
}

void PXMyLevelController::refresh() {
  os::Dictionary params{{"type", 1}, {"uid", PXUserInfoManager::currentUid()}};
  api::post("user.level", params, weakSelf<PXMyLevelController>(),
            [](const std::shared_ptr<PXMyLevelController>& self, const api::Reply& r) {
              if (r.failed()) return;
              // Stored before the state is checked, so a refused reply also replaces the rules
              // kept for upgradeRule, while the labels keep their earlier values.
              self->resultDic = r.dict;
              if (r.state) self->configUI(r.dict);
            });
}

void PXMyLevelController::configUI(const os::Dictionary& reply) {
  // A missing or malformed "userLevel" becomes an empty dictionary, so the reads below need no
  // checks of their own.
  os::Dictionary level = reply.get("userLevel").isDictionary() ? reply.get("userLevel").dict() : os::Dictionary{};
  std::int64_t lv = levelInt(level, "level");
  levelLabel->setText(std::to_string(lv));
  defeatRateLabel->setText("击败了" + std::to_string(reply.get("leadRate").toInt()) + "%用户");
  // "valueNext" is the total the next level asks for, not the remainder: with 500 and a present
  // value of 320 the label shows 180.
  upgradeLockLabel->setText("距离升级还差:" + std::to_string(reply.get("valueNext").toInt() - levelInt(level, "value")));
  todayExperienceLabel->setText(std::to_string(levelInt(level, "today")));
  weekExperienceLabel->setText(std::to_string(levelInt(level, "week")));
  levelBgImageVIEW->setImage(os::gfx::Image::named(configLevelBG(lv)));
  // Read as a double so that the division keeps its fraction: 320 of 500 gives a share of 0.64,
  // where integers would give 0.
  double next = reply.get("valueNext").toDouble();
  // Without a next level the share cannot be computed: the ring is full.
  cycleView->drawProgress(next > 0 ? level.get("value").toDouble() / next : 1.0);
}

std::string PXMyLevelController::configLevelBG(std::int64_t level) {
  // The upper bounds are inclusive and tested in rising order, so each test only sees what the
  // earlier ones left: 15 is still in the first band, 16 in the second, 96 in the last.
  if (level <= 15) return "bg_level1";
  if (level <= 29) return "bg_level2";
  if (level <= 59) return "bg_level3";
  if (level <= 79) return "bg_level4";
  if (level <= 95) return "bg_level5";
  return "bg_level6";
}

void PXMyLevelController::upgradeRule() {
  auto prompt = PXPromptView::promptView();
  prompt->titleLabel->setText("如何升级");
  os::Value rule = resultDic.get("levelRule");
  // Anything but a string gives an empty text, and the card then shows its title alone.
  prompt->contentLabel->setText(rule.isString() ? rule.str() : std::string());
  // The rules start under the title: a label centres its lines, and a few of them in
  // the whole box would leave an empty band between the two.
  auto content = prompt->contentLabel->frame();
  // Rounded up, so that a fraction of a point does not cost the last line its room.
  double fits = std::ceil(prompt->contentLabel->sizeThatFits({content.width(), 0}).height);
  prompt->contentLabel->setFrame(makeRect(content.minX(), content.minY(), content.width(), std::min(content.height(), fits)));
  // The box closes under them, centred as before.
  auto box = prompt->containerView->frame();
  // The 20 is the margin below the text. Rules 100 high end at 150, so the box becomes 170 high
  // and moves down by 65, which keeps its centre. Rules filling all 234 points would need 304 and
  // stay at the 300 of the layout.
  double boxHeight = std::min(box.height(), prompt->contentLabel->frame().maxY() + 20);
  prompt->containerView->setFrame(makeRect(box.minX(), box.minY() + (box.height() - boxHeight) / 2, box.width(), boxHeight));
  // The navigation controller's view also contains the bar, so the card's shade covers that too;
  // without one, the page's own view has to do.
  auto nav = navigationController();
  if (nav) nav->view()->addSubview(prompt);
  else view()->addSubview(prompt);
}
