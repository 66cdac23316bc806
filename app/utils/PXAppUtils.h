#pragma once
// PXAppUtils — the application's shared class operations. The class is shared by
// several areas of the app; each keeps its operations in its own section below and
// its implementations in its own PXAppUtils+<Area>.cpp.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "os/core/Value.h"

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
};
