// PXAppUtils: colours from hex texts, level bands and pictures, elf tables, picture
// scaling, text measuring, the emoji table, toasts and progress overlays.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXEmoticonParser.h"
#include "os/core/PropertyList.h"
#include "os/core/Text.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/Resources.h"
#include "os/gfx/TextLayout.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Window.h"

using os::gfx::Color;
using os::gfx::Image;
using os::gfx::ImageRef;
using os::ui::ProgressHUD;
using os::ui::View;

// The one overlay that stays until hideHUD or a replacement ends it. Set it through
// replaceSharedHUD, or the previous overlay would lose its last handle here and stay on screen.
// Self-hiding toasts are tracked apart, in g_lastAutoHide. Main thread only, as no lock guards it.
std::shared_ptr<ProgressHUD> PXSharedHUD;

namespace {

// A pair of characters read as hex the way a scanner does: the hex prefix counts,
// nothing readable is 0.
unsigned hexPair(const std::string& s) {
  unsigned v = 0;
  for (char c : s) {
    // Only upper-case letters are known here, since hexColor raises the case first. The first
    // other character ends the reading with what came before: "4G" gives 4 and "G4" gives 0.
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

// Trims blanks, raises the case, drops a prefix and then wants exactly six characters, two for
// each channel: "#FFDC2C" gives 255, 220 and 44, each divided by 255. A text of another length
// gives the clear colour, whatever alpha was asked for.
Color hexColor(const std::string& text, double alpha) {
  std::size_t b = 0, e = text.size();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  std::string s = text.substr(b, e - b);
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Checked before the prefix goes, so a short form such as "#FFF" already ends here.
  if (s.size() < 6) return Color::clear();
  if (s.rfind("0X", 0) == 0) s = s.substr(2);
  if (s.rfind("#", 0) == 0) s = s.substr(1);
  if (s.size() != 6) return Color::clear();
  return Color{hexPair(s.substr(0, 2)) / 255.0, hexPair(s.substr(2, 2)) / 255.0, hexPair(s.substr(4, 2)) / 255.0, alpha};
}

// The numbers arrive as long long, so a format must use %lld. A format with one conversion simply
// ignores the second number.
ImageRef named(const char* format, long long a, long long b = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b);
  return Image::named(buf);
}

// Guards g_windowProvider only; the overlay pointers rely on the main thread instead.
std::mutex g_mutex;
std::function<std::shared_ptr<View>()> g_windowProvider;
// A new shared HUD replaces the old one; the old one is hidden first, so no
// forgotten overlay (the invisible cover in particular) stays over the window.
void replaceSharedHUD(std::shared_ptr<ProgressHUD> hud) {
  // The new overlay is in place before the old one is hidden, so code that runs during the hiding
  // already finds the new one. Passing the overlay that is already shared leaves it showing.
  std::shared_ptr<ProgressHUD> old = std::move(PXSharedHUD);
  PXSharedHUD = std::move(hud);
  if (old && old != PXSharedHUD) {
    old->setRemoveFromSuperViewOnHide(true);
    old->hide(true);
  }
}

// The self-hiding message still showing (main thread): a new message takes its
// place at once, so two texts never draw over each other.
std::weak_ptr<ProgressHUD> g_lastAutoHide;
void clearAutoHideMessage() {
  // The pointer is weak, so a message that has already gone gives null here and only the pointer
  // is reset.
  if (auto old = g_lastAutoHide.lock()) {
    old->setRemoveFromSuperViewOnHide(true);
    // Hidden without animation: a fading text would still be visible under the next one.
    old->hide(false);
  }
  g_lastAutoHide.reset();
}

}  // namespace

// ---------------------------------------------------------------- colours and pictures

Color PXAppUtils::colorWithHexString(const std::string& text) { return hexColor(text, 1); }

Color PXAppUtils::colorWithHexString_WithAlpha(const std::string& text, float alpha) { return hexColor(text, alpha); }

// Six bands, starting at 16, 30, 60, 80 and 96 after the first: level 95 gives 5 and level 96
// gives 6. The band number becomes part of the picture name in fetchLevelIco_isBigIco, so moving a
// limit changes which picture a level gets.
std::int64_t PXAppUtils::genreOfLevel(std::int64_t level) {
  if (level < 16) return 1;
  if (level < 30) return 2;
  if (level < 60) return 3;
  if (level < 80) return 4;
  if (level < 96) return 5;
  return 6;
}

std::int64_t PXAppUtils::genreOfLevel2(std::int64_t level) {
  if (level < 60) return 1;
  // The upper limit is included here, unlike in the other tests: 60 to 95 give 2, and 96 gives 3.
  if (level <= 95) return 2;
  return 3;
}

// Not interchangeable with genreOfLevel: the bands part ways from level 50 on. Level 55 is band 4
// here and band 3 there.
std::int64_t PXAppUtils::genreOfLevel3(std::int64_t level) {
  if (level < 16) return 1;
  if (level < 30) return 2;
  if (level < 50) return 3;
  if (level < 70) return 4;
  if (level < 90) return 5;
  return 6;
}

Color PXAppUtils::fetchColorForLevel(std::int64_t level) {
  // Asked for every room line: each band's colour is read from its text once.
  static const Color low = colorWithHexString("#EDEDED");
  static const Color middle = colorWithHexString("#FFDC2C");
  static const Color high = colorWithHexString("#FFBCBC");
  switch (genreOfLevel2(level)) {
    case 1: return low;
    case 2: return middle;
    default: return high;
  }
}

// The name holds the level itself, not its band, so each level needs its own picture.
ImageRef PXAppUtils::fetchLevelImage(std::int64_t level) { return named("level_%lld", level); }

ImageRef PXAppUtils::NewMethodFetchLevelImage(std::int64_t level) { return named("level_line_%lld", level); }

ImageRef PXAppUtils::fetchLevelIco_isBigIco(std::int64_t level, bool isBigIco) {
  // Levels below 16 have no icon, so callers must expect null. Above that the name joins band and
  // size: level 45 with the big icon gives "level_3_20".
  if (level < 16) return nullptr;
  return named("level_%lld_%lld", genreOfLevel(level), isBigIco ? 20 : 12);
}

namespace {
// The rarity's row of the elf table: 1, 2 or 3; 0 for none.
int elfRow(std::int64_t rare) {
  // Rarity 0 shares the first row, and 3 to 5 share the third. Negative values and those above 5
  // fall through to 0, which the callers turn into no colour or no picture.
  if (rare == 0 || rare == 1) return 1;
  if (rare == 2) return 2;
  if (rare >= 3 && rare <= 5) return 3;
  return 0;
}
}  // namespace

std::optional<Color> PXAppUtils::fetchElfNameColorWithRare(std::int64_t rare) {
  switch (elfRow(rare)) {
    case 1: return Color::rgb255(73, 150, 25);
    case 2: return Color::rgb255(142, 61, 0);
    case 3: return Color::rgb255(173, 39, 167);
    default: return std::nullopt;
  }
}

ImageRef PXAppUtils::fetchElfHeadBgImageWithRare(std::int64_t rare) {
  int row = elfRow(rare);
  return row ? named("bg_card_lv%lld", row) : nullptr;
}

ImageRef PXAppUtils::fetchElfNameBgImageWithRare(std::int64_t rare) {
  int row = elfRow(rare);
  return row ? named("bg_name_lv%lld", row) : nullptr;
}

ImageRef PXAppUtils::fetchElfAttrImageWithAttr(std::int64_t attr) {
  switch (attr) {
    case 1: return Image::named("icon_attribute_fire");
    case 2: return Image::named("icon_attribute_grass");
    case 3: return Image::named("icon_attribute_water");
    default: return nullptr;
  }
}

ImageRef PXAppUtils::createImageWithColor_withSize(const Color& color, os::Size size) {
  return Image::filled(color, size, 1);
}

ImageRef PXAppUtils::scaleImage_toSize(const ImageRef& image, os::Size size) {
  return image ? image->scaledToSize(size, 1) : nullptr;
}

ImageRef PXAppUtils::scale_toSize(const ImageRef& image, os::Size size) { return scaleImage_toSize(image, size); }

ImageRef PXAppUtils::imageCompressSize(const ImageRef& image) {
  // Also keeps the division below from meeting a zero width.
  if (!image || image->width() <= 0) return nullptr;
  // The width always becomes 640 and the height keeps the proportions: 1280 x 960 gives 640 x 480.
  // A narrower picture is enlarged to the same width.
  double w = 640, h = image->height() * 640 / image->width();
  os::gfx::ImageContext ctx({w, h}, false, 1);
  // Drawn one unit taller than the canvas, so the picture reaches past the bottom edge even when h
  // has a fraction, as with 1000 x 333, where h is 213.12.
  ctx.context().drawImage(*image, os::gfx::makeRect(0, 0, w, h + 1));
  return ctx.image();
}

// Only the width limits the layout; the height is left practically open, so the result tells how
// tall the wrapped text becomes.
os::Size PXAppUtils::sizeWithFont_Str_withMaxWidth(const os::gfx::Font& font, const std::string& text, double maxWidth) {
  // The pinned font's leading is part of its line height, so the measure with
  // line-fragment origins already includes it.
  return os::gfx::textSize(text, font, {maxWidth, os::gfx::kFloatMax});
}

// ---------------------------------------------------------------- emoji

const std::vector<std::pair<std::string, std::string>>& PXAppUtils::emojiTable() {
  // Built once, on the first call, and shared by later ones. A token's place in the list decides
  // its picture: the first gets "zemoji_e001", the second "zemoji_e002". Add new tokens at the
  // end, since one put in the middle would shift the pictures of all that follow.
  static const std::vector<std::pair<std::string, std::string>> table = [] {
    static const char* tokens[] = {
        "[睁眼笑]", "[圆眼笑]", "[眯眼小笑]", "[眯眼笑]", "[眨眼笑]", "[一般吻]", "[心形吻]", "[冒心形]", "[单眼吐舌]",
        "[真好]", "[捣蛋]", "[白眼]", "[嘚瑟]", "[酷]", "[不好意思]", "[尴尬]", "[哭笑不得]", "[可以说不吗]", "[懵逼]",
        "[难受]", "[难过]", "[睡觉]", "[瞌睡]", "[好生气]", "[生气]", "[怨天尤人]", "[无助]", "[吐舌]", "[嘿嘿]",
        "[生病]", "[呵呵]", "[惊恐]", "[外星人]", "[幽灵]", "[不要]", "[游泳]", "[赞]", "[有力量]", "[鼓掌]", "[心碎]",
        "[ZZZ]", "[保佑]", "[礼物]", "[礼炮]", "[阳光]", "[鲜花]", "[唇印]", "[唇膏]", "[草帽]", "[高跟鞋]", "[粉心]",
        "[黄心]", "[紫心]", "[网球]", "[篮球]", "[橄榄球]", "[橄榄球2]", "[灯泡]", "[奖杯]", "[麦克风]", "[音符1]",
        "[音符2]", "[瑟斯风]", "[小号]", "[摄像头]", "[有钱]", "[100分]", "[火箭]", "[骰子]", "[樱桃]", "[爆炸]",
        "[炸弹]", "[禁止]", "[日本鱼旗]", "[风信子]", "[药丸]", "[眼镜]", "[调色板]", "[三滴汗]", "[红绿灯]", "[彩虹]"};
    std::vector<std::pair<std::string, std::string>> t;
    int n = 0;
    for (const char* token : tokens) {
      char name[16];
      std::snprintf(name, sizeof name, "zemoji_e%03d", ++n);
      t.emplace_back(token, name);
    }
    return t;
  }();
  return table;
}

std::shared_ptr<PXEmoticonParser> PXAppUtils::emojiParser() {
  // A new parser for each call, so callers do not share one parser object.
  auto parser = std::make_shared<PXEmoticonParser>();
  parser->emoticonMapper = emojiTable();
  return parser;
}

// Returns a length, not a yes or no: the UTF-16 units of the listed token that ends the text, or 1
// when none does. If "[赞]" is in the list, a text ending in it gives 3. A list that cannot be
// found or read also gives 1.
std::int64_t PXAppUtils::lastIsEmotion(const std::string& text) {
  // Read on every call, as the input bar expects the bundle's current list.
  auto path = os::gfx::resourcePath("EmojiMap.plist");
  if (!path) return 1;
  auto parsed = os::plist::readFile(*path);
  if (!parsed.ok()) return 1;
  os::Dictionary small = parsed.value.dict().get("SmallMsgImg").dict();
  for (auto& key : small.keys()) {
    const std::string& token = key.str();
    // An empty token would match every text and give 0, so it is skipped. The size test comes
    // before the subtraction, which would wrap around for a text shorter than the token.
    if (!token.empty() && text.size() >= token.size() && text.compare(text.size() - token.size(), token.size(), token) == 0)
      return static_cast<std::int64_t>(os::text::utf16Length(token));
  }
  return 1;
}

// ---------------------------------------------------------------- toasts

void PXAppUtils::setAppWindowProvider(std::function<std::shared_ptr<View>()> provider) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_windowProvider = std::move(provider);
}

std::shared_ptr<View> PXAppUtils::appWindow() {
  std::function<std::shared_ptr<View>()> provider;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copied under the lock and called after it is released, so a provider that calls
    // setAppWindowProvider itself does not deadlock.
    provider = g_windowProvider;
  }
  // Once a provider is set its answer is final: a null from it does not fall back to the key
  // window.
  if (provider) return provider();
  return os::ui::Window::keyWindow();
}

void PXAppUtils::showMessageOnWindow(const std::string& text) {
  if (text.empty()) return;
  // The window is read on the main thread, where the toast is made.
  os::RunLoop::main().post([text] { showAutoHideMessage_onView(text, appWindow()); });
}

void PXAppUtils::showAutoHideMessage_onView(const std::string& text, const std::shared_ptr<View>& view) {
  if (text.empty()) return;
  // Held weakly, so a waiting message does not keep a closed view alive. If the view is gone by
  // then, or was null from the start, the message is dropped.
  std::weak_ptr<View> weak = view;
  os::RunLoop::main().post([text, weak] {
    auto v = weak.lock();
    if (!v) return;
    // Has to come before the new overlay is stored in g_lastAutoHide, or it would remove the new
    // message instead of the old one.
    clearAutoHideMessage();
    auto hud = ProgressHUD::showHUDAddedTo_animated(v, true);
    // A toast only tells: the screen under it goes on taking taps while it shows.
    hud->setUserInteractionEnabled(false);
    hud->setMode(os::ui::HUDMode::Text);
    hud->setDetailsLabelText(text);
    hud->setDetailsLabelFont(os::gfx::Font::boldSystemFont(16));
    hud->hide_afterDelay(true, 2.0);
    g_lastAutoHide = hud;
  });
}

void PXAppUtils::showManualHideMessage_onView(const std::string& text, const std::shared_ptr<View>& view) {
  // A call from another thread is silently ignored, where showMessageCustomManualHide_onView
  // asserts instead.
  if (text.empty() || !os::RunLoop::isMainThread() || !view) return;
  clearAutoHideMessage();
  auto hud = ProgressHUD::showHUDAddedTo_animated(view, true);
  hud->setMode(os::ui::HUDMode::Indeterminate);
  hud->setLabelText(text);
  // Stored as the shared overlay, so the spinner stays until hideHUD or the next shared overlay.
  replaceSharedHUD(hud);
}

void PXAppUtils::showMessageCustomManualHide_onView(const std::string& text, const std::shared_ptr<View>& view) {
  OS_ASSERT_MAIN_THREAD();
  if (!view) return;
  auto hud = ProgressHUD::showHUDAddedTo_animated(view, true);
  // A square of 130: the picture, 100 wide, is centred by its x of 15, and the label takes the 30
  // points below it.
  auto container = std::make_shared<View>(os::gfx::makeRect(0, 0, 130, 130));
  auto picture = std::make_shared<os::ui::ImageView>(os::gfx::makeRect(15, 0, 100, 100));
  container->addSubview(picture);
  auto label = std::make_shared<os::ui::Label>();
  label->setFont(os::gfx::Font::systemFont(14));
  label->setTextAlignment(os::gfx::TextAlignment::Center);
  label->setText(text);
  label->setTextColor(colorWithHexString("#cccccc"));
  // Must come before the centring, which needs the text's own width: a label 70 wide lands at x
  // 30. One wider than 130 gets a negative x and sticks out equally on both sides.
  label->sizeToFit();
  label->setHeight(30);
  label->setY(100);
  label->setX((130 - label->width()) / 2);
  container->addSubview(label);
  hud->setMode(os::ui::HUDMode::CustomView);
  hud->setCustomView(container);
  hud->setColor(Color::clear());
  hud->setBackgroundColor(Color::black().withAlpha(0.5));
  replaceSharedHUD(hud);
}

void PXAppUtils::showhHinderHUD() {
  OS_ASSERT_MAIN_THREAD();
  auto window = appWindow();
  if (!window) return;
  auto hud = ProgressHUD::showHUDAddedTo_animated(window, true);
  hud->setMode(os::ui::HUDMode::Text);
  // Nothing is visible, yet the overlay lies over the window. Unlike a toast it keeps its user
  // interaction, because it is there to hold taps back. Pair each call with hideHUD, or the cover
  // stays.
  hud->setOpacity(0);
  replaceSharedHUD(hud);
}

void PXAppUtils::hideHUD() {
  OS_ASSERT_MAIN_THREAD();
  // The shared pointer is emptied before the hiding starts, so a second call finds nothing and
  // does nothing.
  std::shared_ptr<ProgressHUD> hud = std::move(PXSharedHUD);
  PXSharedHUD.reset();
  if (hud) hud->hide(true);
}

void PXAppUtils::showMessage_onView_whileExecutingBlock(const std::string& text, const std::shared_ptr<View>& view,
                                                       std::function<void()> work) {
  // Without a view the work is not run at all, so a caller cannot count on it having happened.
  if (!view) return;
  // This overlay is not kept in PXSharedHUD: hideHUD does not close it, and it ends with the work.
  // It is added to the view by hand, hence the explicit removal on hide.
  auto hud = ProgressHUD::makeForView(view);
  view->addSubview(hud);
  hud->setRemoveFromSuperViewOnHide(true);
  hud->setLabelText(text);
  hud->setMode(os::ui::HUDMode::Indeterminate);
  hud->showAnimated_whileExecutingBlock(true, std::move(work));
}

