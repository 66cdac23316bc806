#include "framework/text/KRPinyin.h"

#include <memory>

#include <unicode/translit.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

namespace {

// Transliterators are built once per thread: building one is slow, and an instance
// is not meant to be shared between threads.
icu::Transliterator* transliterator(const char* id) {
    struct Cache {
        std::unique_ptr<icu::Transliterator> hanLatin, numeric, ascii;
    };
    thread_local Cache cache;
    std::unique_ptr<icu::Transliterator>* slot =
        id[0] == 'H' ? &cache.hanLatin : (id[6] == 'N' ? &cache.numeric : &cache.ascii);
    if (!*slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot->reset(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
        if (U_FAILURE(status)) slot->reset();
    }
    return slot->get();
}

bool isHan(char16_t unit) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(unit, &status) == USCRIPT_HAN && U_SUCCESS(status);
}

void replaceAll(icu::UnicodeString& s, const char16_t* from, const char16_t* to) {
    s.findAndReplace(icu::UnicodeString(from), icu::UnicodeString(to));
}

} // namespace

std::optional<std::string> KRPinyin::firstReading(char16_t unit, const PinyinOutputFormat& format) {
    if (!isHan(unit)) return std::nullopt;
    icu::Transliterator* han = transliterator("Han-Latin");
    if (!han) return std::nullopt;
    icu::UnicodeString s(static_cast<UChar>(unit));
    han->transliterate(s);
    if (s.length() == 0 || (s.length() == 1 && s[0] == unit)) return std::nullopt;

    // The transliterator writes tone marks ("lǜ"). Turn them into the asked form.
    if (format.toneType == 0) {
        if (auto* t = transliterator("Latin-NumericPinyin")) t->transliterate(s);
        // A neutral tone gets no digit from ICU; the converter writes 5.
        UChar last = s.length() ? s[s.length() - 1] : 0;
        if (!(last >= u'1' && last <= u'5')) s.append(u'5');
    }
    if (format.toneType != 2) {
        // Keep ü itself through the tone removal, then write it as asked.
        const char16_t* umlauts[] = {u"ǖ", u"ǘ", u"ǚ", u"ǜ", u"Ǖ", u"Ǘ", u"Ǚ", u"Ǜ"};
        for (int i = 0; i < 8; ++i) replaceAll(s, umlauts[i], i < 4 ? u"ü" : u"Ü");
        s.findAndReplace(icu::UnicodeString(u"ü"), icu::UnicodeString(u"\uE000"));
        if (auto* t = transliterator("Latin-ASCII")) t->transliterate(s);
        s.findAndReplace(icu::UnicodeString(u"\uE000"), icu::UnicodeString(u"ü"));
    }
    switch (format.vCharType) {
        case 0: replaceAll(s, u"ü", u"u:"); break;
        case 1: replaceAll(s, u"ü", u"v"); break;
        default: break;
    }
    if (format.caseType == 0) s.toUpper(icu::Locale::getRoot());
    else s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}
