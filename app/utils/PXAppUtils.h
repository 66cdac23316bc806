#pragma once
// PXAppUtils — the application's shared class operations. The class is shared by
// several areas of the app; each keeps its operations in its own section below and
// its implementations in its own PXAppUtils+<Area>.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/core/Value.h"

// (colours, pictures and toasts)
#include <memory>
#include <utility>
#include <vector>

#include "os/gfx/Color.h"
#include "os/gfx/Font.h"
#include "os/gfx/Image.h"

class PXEmoticonParser;
namespace os::ui {
class View;
class ProgressHUD;
}  // namespace os::ui

class ShareContent;
namespace os {
class Object;
namespace services {
class WebView;
}
}  // namespace os

struct PXAppUtils {
  // ===== Text checks, banned words, time texts, badge and logs =====
  // (PXAppUtils+Text.cpp, PXAppUtils+Badge.cpp)

  // True when the text is empty once every carriage return, line feed and space is
  // removed.
  static bool checkTextIsNull(const std::string& text);
  // The same test; an absent text gives false.
  static bool checkTextIsBlank(const std::optional<std::string>& text);
  // True for exactly 11 digits beginning with "1".
  static bool isValidatePhoneNum(const std::string& text);
  // The whole text matches "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4}".
  static bool validateEmail(const std::string& text);
  // The text is one 32-bit integer with nothing but white space around it.
  static bool isPureInt(const std::string& text);

  // The text with every banned word masked: each occurrence becomes as many "*" as
  // the word has UTF-16 units. Words apply in list order, literally and
  // case-sensitively; an empty word masks nothing.
  static std::string normalStrWithStr(const std::string& text);
  // Where the banned words come from: the application delegate installs a reader
  // of its `yellowStrArr` at launch; it is read on every call. Without one there
  // are no banned words.
  static void setYellowStrArrProvider(std::function<os::Array()> provider);

  // Time texts. Date texts have the form "yyyy-MM-dd HH:mm:ss" in the device's time
  // zone; "now" is os::Clock::now(). A text that does not read in that form gives
  // "" (callers pass only texts made by nowDateString or sent by the server).
  static std::string nowDateString();
  static std::optional<os::Date> dateFromString(const std::string& text);
  // Feed cards: "%zd小时前" within today and yesterday of the same month, otherwise
  // the date as "yyyy-MM-dd".
  static std::string transform_48Hours_Date(const std::string& text);
  // The time line of a chat message ("HH:mm", "昨天 HH:mm", weekday, month and day,
  // or year, month and day).
  static std::string timeOfReceviceMessageWithDate(const std::string& text);
  // The time of a conversation row ("HH:mm", "昨天", weekday, "M月d日", "yyyy年M月d日").
  static std::string timeOfMessageListWithDate(const std::string& text);
  // True when there is no previous time, or the two are 300 seconds or more apart.
  static bool showChatTimeWithNowTime_last(const std::string& nowTime, const std::optional<std::string>& lastTime);

  // The unread total of the message database becomes the icon's badge and is
  // reported to the server ("msg.appNum"). The argument is not used.
  static void updateIconBadgeUnreadCount(std::int64_t count);
  // Reports a step of the registration funnel ("logs.cmdRegisterStep").
  static void registerLogWithStep(std::int32_t step);
  // ===== end of text checks, banned words, time texts, badge and logs =====

  // ===== Device identity and version =====
  // (PXAppUtils+Device.cpp)
  //
  // The device identifier lives in the keychain item of account "Identfier" and
  // service "AppName"; the user-defaults key "PXUUIDFromKeyChain" holds the fallback
  // used when the keychain cannot keep one. Either is made once and then reused.

  // The application's short version text (the "app.shortVersion" setting).
  static std::string appVersionString();
  // That text with every "." removed, read as a decimal integer ("2.1.0" -> 210).
  static std::int64_t appVersion();
  // A new UUID as 32 upper-case hex digits, without "-".
  static std::string getUUIDString();
  // Stores a new identifier in the keychain item when it holds none.
  static void saveUUIDToKeyChain();
  // The keychain's identifier; without one, the fallback from user defaults (made
  // once, then the same on every call).
  static std::string readUUIDFromKeyChain();
  // The advertising identifier when there is one, else the keychain identifier.
  static std::string getIDFAOrMac();
  // Never read on supported systems: always nothing.
  static std::optional<std::string> getMacAddress();
  // The model name of the machine identifier ("x86_64" -> "Simulator"); an
  // identifier not in the table is returned unchanged.
  static std::string deviceString();
  static std::string deviceStringForMachine(const std::string& machine);
  // 0 not reachable, 1 Wi-Fi, 5 cellular.
  static std::int64_t networkStatus();
  // Removes the named unsent-receipt file from Documents/"CBFCA03BF450C27B".
  static void removeIapFailedPath(const std::string& fileName);
  // ===== end of device identity and version =====

  // ===== Share log and web page bridge =====
  // (app/share/PXAppUtils+Share.cpp)

  // Reports a share a service confirmed ("logs.shareInfo": "uid", "shareId",
  // "shareCode", "shareUrl", "shareTo" as a name, ending before the first missing
  // value). Nothing without a content; the reply is not read.
  static void shareLogWithShareContent(const std::shared_ptr<ShareContent>& content);
  // The script every finished page load gets (picture saving on the contact page's
  // QR picture, no text selection, no long-press menu).
  static void injectJS(os::services::WebView& webView);
  // Runs a page's bridge link ("<protocol>name_*arg1$arg2") on the web page screen.
  // Pages reach only the operations the screen offers them (today `saveImage:`);
  // any other name does nothing.
  static void performJSMethodWithURL_protocolName_performViewController(const std::string& url,
                                                                      const std::string& protocolName,
                                                                      const std::shared_ptr<os::Object>& controller);
  // ===== end of share log and web page bridge =====

  // ===== Colours, level and elf pictures, emoji and toasts =====
  // (PXAppUtils+Display.cpp)
  //
  // Pictures are bundled resources looked up by name (an unknown name gives none).
  // Toasts and overlays are progress HUDs (os::ui::ProgressHUD).

  // Trimmed and upper-cased; a leading "0X", then "#", removed; exactly six hex
  // digits left make red, green and blue (a pair that does not read as hex counts
  // 0); anything else is the clear colour. Opaque, or the given alpha.
  static os::gfx::Color colorWithHexString(const std::string& text);
  static os::gfx::Color colorWithHexString_WithAlpha(const std::string& text, float alpha);
  // Level bands: icons (below 16, 16-29, 30-59, 60-79, 80-95, 96+ -> 1..6), name
  // colours (below 60, 60-95, 96+ -> 1..3) and entry animations (below 16, 16-29,
  // 30-49, 50-69, 70-89, 90+ -> 1..6).
  static std::int64_t genreOfLevel(std::int64_t level);
  static std::int64_t genreOfLevel2(std::int64_t level);
  static std::int64_t genreOfLevel3(std::int64_t level);
  // "#EDEDED", "#FFDC2C" or "#FFBCBC" by genreOfLevel2.
  static os::gfx::Color fetchColorForLevel(std::int64_t level);
  // "level_<level>", "level_line_<level>", and "level_<band>_<20 big | 12 small>"
  // (none below level 16).
  static os::gfx::ImageRef fetchLevelImage(std::int64_t level);
  static os::gfx::ImageRef NewMethodFetchLevelImage(std::int64_t level);
  static os::gfx::ImageRef fetchLevelIco_isBigIco(std::int64_t level, bool isBigIco);
  // Elf rarity 0-1, 2 and 3-5: name colour, card and name backgrounds; none for any
  // other rarity. Attributes 1 fire, 2 grass, 3 water.
  static std::optional<os::gfx::Color> fetchElfNameColorWithRare(std::int64_t rare);
  static os::gfx::ImageRef fetchElfHeadBgImageWithRare(std::int64_t rare);
  static os::gfx::ImageRef fetchElfNameBgImageWithRare(std::int64_t rare);
  static os::gfx::ImageRef fetchElfAttrImageWithAttr(std::int64_t attr);
  // Pictures: one colour (scale 1); redrawn into a size (proportions not kept).
  static os::gfx::ImageRef createImageWithColor_withSize(const os::gfx::Color& color, os::Size size);
  static os::gfx::ImageRef scaleImage_toSize(const os::gfx::ImageRef& image, os::Size size);
  static os::gfx::ImageRef scale_toSize(const os::gfx::ImageRef& image, os::Size size);
  // 640 pixels wide, height in proportion, drawn one pixel taller than the result.
  static os::gfx::ImageRef imageCompressSize(const os::gfx::ImageRef& image);
  // The text's bounding size in the font within the width (unlimited height).
  static os::Size sizeWithFont_Str_withMaxWidth(const os::gfx::Font& font, const std::string& text, double maxWidth);
  // The 81 chat emoji tokens with their pictures ("zemoji_e001" ...), in order.
  static const std::vector<std::pair<std::string, std::string>>& emojiTable();
  // A new emoticon parser for rich-text labels, mapping the tokens to pictures.
  static std::shared_ptr<PXEmoticonParser> emojiParser();
  // The UTF-16 length of the "EmojiMap.plist" ("SmallMsgImg") token the text ends
  // with, else 1 (the input bar deletes a whole token with one key press).
  static std::int64_t lastIsEmotion(const std::string& text);

  // Toasts. Messages "on the window" go to the application delegate's window,
  // which the application installs here (the key window until it does).
  static void setAppWindowProvider(std::function<std::shared_ptr<os::ui::View>()> provider);
  static std::shared_ptr<os::ui::View> appWindow();
  static void showMessageOnWindow(const std::string& text);
  // Any thread: queued on the main thread. Text-only, bold system 16, hidden after
  // 2 s; nothing for an empty text.
  static void showAutoHideMessage_onView(const std::string& text, const std::shared_ptr<os::ui::View>& view);
  // Main thread only (elsewhere nothing), non-empty texts: a spinner with the text;
  // becomes the shared HUD.
  static void showManualHideMessage_onView(const std::string& text, const std::shared_ptr<os::ui::View>& view);
  // A 130 x 130 custom panel (empty picture, grey label) over a dimmed view; becomes
  // the shared HUD.
  static void showMessageCustomManualHide_onView(const std::string& text, const std::shared_ptr<os::ui::View>& view);
  // An invisible cover over the window that blocks touches; becomes the shared HUD.
  static void showhHinderHUD();
  // Hides the shared HUD (animated) and forgets it.
  static void hideHUD();
  // A spinner with the text while `work` runs on the global queue; it hides and
  // removes itself when the work returns.
  static void showMessage_onView_whileExecutingBlock(const std::string& text, const std::shared_ptr<os::ui::View>& view,
                                                     std::function<void()> work);
  // ===== end of colours, level and elf pictures, emoji and toasts =====
};

// The shared HUD: the overlay the manual operations (showManualHideMessage_onView,
// showMessageCustomManualHide_onView, showhHinderHUD) showed last, until hideHUD.
// Showing a new one hides the one it replaces. Main thread only.
extern std::shared_ptr<os::ui::ProgressHUD> PXSharedHUD;
