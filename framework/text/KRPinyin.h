#pragma once
// Pinyin readings of Chinese characters (ICU's Han-Latin transliterator).

#include <optional>
#include <string>

// How a reading is written. The values follow the converter's conventions:
//   toneType:  0 tone number appended ("lv4"), 1 no tone ("lv"), 2 tone mark ("lǜ")
//   vCharType: 0 "u:", 1 "v", 2 "ü"
//   caseType:  0 upper case, 1 lower case
struct PinyinOutputFormat {
    int toneType = 1;
    int vCharType = 1;
    int caseType = 1;

    // The ready-made format: no tone, "ü" written "v", lower case.
    static PinyinOutputFormat format() { return PinyinOutputFormat{1, 1, 1}; }
};

struct KRPinyin {
    // The first reading of one UTF-16 unit in the given format; nothing when the
    // unit is not a Chinese character the converter knows.
    static std::optional<std::string> firstReading(char16_t unit, const PinyinOutputFormat& format);
};
