/*
 * Checks the KRString helpers group by group: patterns, paths, hex numbers, digests, AES, Base64,
 * JSON, pinyin, random strings and text measuring. Much of it pins down edge cases, above all
 * which inputs give no value, which give an empty or zero result and which come back unchanged.
 * The AES tests decrypt with OpenSSL directly and compare the raw blocks, padding included.
 */
#include "framework/text/KRString.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "os/gfx/Font.h"

namespace kr_string_tests {


namespace {

os::Bytes bytes(std::string_view s) { return os::Bytes(s.begin(), s.end()); }

// AES-ECB decryption by OpenSSL, without padding removal: an independent check of
// what the helper wrote.
os::Bytes aesDecrypt(const os::Bytes& cipher, std::string_view key, int bits) {
    // OpenSSL reads bits / 8 bytes from the key pointer without knowing its length, so the caller
    // must pass at least 16, 24 or 32 bytes.
    const EVP_CIPHER* c = bits == 128 ? EVP_aes_128_ecb() : bits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, c, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    // With padding handling off, the pad bytes stay in the output, where the tests can compare
    // them.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    os::Bytes out(cipher.size() + 32);
    int n = 0, m = 0;
    EVP_DecryptUpdate(ctx, out.data(), &n, cipher.data(), static_cast<int>(cipher.size()));
    EVP_DecryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    // The buffer was made larger than needed; this cuts it to the bytes the two calls wrote.
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

// 32 characters, enough for the longest AES key. Smaller sizes use its first 16 or 24 bytes.
const std::string kKey = "0123456789abcdef0123456789ABCDEF";

} // namespace

// An unclosed group cannot be compiled. Each function then answers in its own way: false, no
// value, or the text unchanged for a replacement.
TEST(KRStringRegexp, DotMatchesLineBreaksAndBadPatternsMatchNothing) {
    EXPECT_TRUE(KRString::regexpCheck("a\nb", "a.b"));
    EXPECT_FALSE(KRString::regexpCheck("abc", "("));
    EXPECT_EQ(KRString::regexpMatchResults("abc", "("), std::nullopt);
    EXPECT_EQ(KRString::regexpFirstMatch("abc", "("), std::nullopt);
    EXPECT_EQ(KRString::regexpReplace_replace("abc", "(", "x"), "abc");
}

// The check looks at the first match alone. In "ba" the pattern already matches nothing at
// position 0, so the later "a" does not count.
TEST(KRStringRegexp, CheckIgnoresAnEmptyFirstMatch) {
    EXPECT_FALSE(KRString::regexpCheck("ba", "a*"));  // first match is empty, at 0
    EXPECT_TRUE(KRString::regexpCheck("ab", "a*"));
    EXPECT_FALSE(KRString::regexpCheck("", ".*"));
}

TEST(KRStringRegexp, MatchesAndRangesInUtf16Units) {
    auto all = KRString::regexpMatch("中a12文b345", "\\d+");
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, (std::vector<std::string>{"12", "345"}));
    // Finding nothing gives no value instead of an empty list.
    EXPECT_EQ(KRString::regexpMatch("abc", "\\d"), std::nullopt);
    EXPECT_EQ(KRString::regexpFirstMatch("中a12文b345", "[^a-z\\d]+$"), std::nullopt);
    EXPECT_EQ(KRString::regexpFirstMatch("x中文", "[^a-z]+$"), "中文");

    auto results = KRString::regexpMatchResults("😀k=v;q", "(\\w)=(\\w)|(;)");
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 2u);
    // "k=v" therefore starts at 2 and is three units long. Groups count from zero, so groups[1] is
    // the "v" at 4, and groups[2] belongs to the alternative that took no part in this match.
    EXPECT_EQ((*results)[0].range, (os::text::Range{2, 3}));  // the emoji is two units
    EXPECT_EQ((*results)[0].groups[1], (os::text::Range{4, 1}));
    EXPECT_EQ((*results)[0].groups[2].location, os::text::kNotFound);
}

// "$1" and a backslash go in as they are, with no meaning as group references or escapes. With a
// pattern for one digit, "22" is replaced twice. An empty text gives no value, whereas a result
// that would be empty gives back the input.
TEST(KRStringRegexp, ReplaceIsLiteral) {
    struct Case { std::string text, pattern, repl; std::optional<std::string> out; } cases[] = {
        {"a1b22c", "\\d+", "$1", "a$1b$1c"},
        {"a1b22c", "(\\d)", "\\", "a\\b\\\\c"},
        {"abc", "x", "y", "abc"},
        {"", "x", "y", std::nullopt},
        {"aaa", "a", "", "aaa"},  // would be empty: the text itself
        {"中文abc", "[a-z]", "字", "中文字字字"},
    };
    for (const auto& c : cases) EXPECT_EQ(KRString::regexpReplace_replace(c.text, c.pattern, c.repl), c.out) << c.text;
}

// One character of another kind is enough to refuse the text, and an empty text is not a number.
TEST(KRStringRegexp, Predicates) {
    EXPECT_TRUE(KRString::isNumber("0123"));
    EXPECT_FALSE(KRString::isNumber("12a"));
    EXPECT_FALSE(KRString::isNumber(""));
    EXPECT_TRUE(KRString::isLowercaseString("abc"));
    EXPECT_FALSE(KRString::isLowercaseString("aBc"));
    EXPECT_TRUE(KRString::isUppercaseString("ABC"));
    EXPECT_FALSE(KRString::isUppercaseString("AB1"));
}

// Just the last extension goes. Directories stay, dots in them included, and a name that is
// nothing but an extension is kept whole.
TEST(KRStringPaths, BaseFileName) {
    EXPECT_EQ(KRString::baseFileName("photo.tar.gz"), "photo.tar");
    EXPECT_EQ(KRString::baseFileName("README"), "README");
    EXPECT_EQ(KRString::baseFileName(".png"), ".png");
    EXPECT_EQ(KRString::baseFileName("/tmp/a.b/c.txt"), "/tmp/a.b/c");
}

TEST(KRStringPaths, RelativePath) {
    EXPECT_EQ(KRString::relativePathWithRoot_to("/r/a.txt", "/r", "/r/y/b.txt"), "y/b.txt");
    // The result is read from the root: it goes down into the first file's directory, climbs back
    // with one ".." per level, then goes down to the target. With x/z as the directory, two steps
    // up are needed.
    EXPECT_EQ(KRString::relativePathWithRoot_to("/r/x/a.txt", "/r", "/r/y/b.txt"), "x/../y/b.txt");
    EXPECT_EQ(KRString::relativePathWithRoot_to("/r/x/z/a.txt", "/r", "/r/b.txt"), "x/z/../../b.txt");
    // The first path lies outside the root, so there is no relative path to give.
    EXPECT_EQ(KRString::relativePathWithRoot_to("/s/a.txt", "/r", "/r/b.txt"), std::nullopt);
    EXPECT_EQ(KRString::relativePathWithRoot_to("/r+/a", "/r+", "/r+/b"), "b");  // root is literal
    EXPECT_EQ(KRString::relativePathWithRoot_to("/r/a.txt", "", "/r/y/b.txt"), "/r/y/b.txt");
    EXPECT_EQ(KRString::relativePathWithRoot_to("/a", "", "/b"), std::nullopt);
    EXPECT_EQ(KRString::relativePathWithRoot_to("/r", "", "/r/b"), std::nullopt);
    EXPECT_EQ(KRString::relativePathWithRoot_to("/x/a", "/", "/y/b"), "x/../y/b");
}

TEST(KRStringNumbers, HexStringToUnsignedLongValue) {
    // Zero is also the answer for text that cannot be read, so a caller cannot tell "fg" from a
    // real zero. Reading ends after 16 digits, the most that fit in 64 bits, and the last digit of
    // the long cases is dropped.
    struct Case { const char* text; std::uint64_t value; } cases[] = {
        {"0xff", 255}, {"#ff", 255}, {"FF", 255}, {"0XFF", 0}, {"fg", 0}, {"", 0},
        {"0x1234567890abcdef1", 0x1234567890abcdefULL},  // 19 characters: 16 digits after 0x
        {"#1234567890abcdef1", 0x1234567890abcdefULL},
        {"1234567890abcdef1", 0x1234567890abcdefULL},
        {"#0xff", 255},  // one more prefix is passed over
    };
    for (const auto& c : cases) EXPECT_EQ(KRString::hexStringToUnsignedLongValue(c.text), c.value) << c.text;
}

TEST(KRStringDigests, KnownValues) {
    EXPECT_EQ(KRString::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(KRString::sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(KRString::crc32("abc"), "352441c2");
    // The explicit length keeps the zero byte and the text after it in the string; a plain literal
    // would end at "abc" before the helper saw it.
    EXPECT_EQ(KRString::md5(std::string("abc\0def", 7)), KRString::md5("abc"));  // up to the first zero byte
    EXPECT_EQ(KRString::md5(""), std::nullopt);
    EXPECT_EQ(KRString::sha1(""), std::nullopt);
    // Unlike the two digests above, the checksum of an empty text has a value.
    EXPECT_EQ(KRString::crc32(""), "00000000");
    EXPECT_EQ(KRString::md5("中"), "aed1dfbc31703955e64806b799b67645");
}

// A text that fills its block gets another one, so 16 bytes become 32. That block holds zeros,
// where PKCS#7 would hold sixteens, so the output has to be read back without PKCS#7 padding
// removal.
TEST(KRStringAES, SixteenByteTextGetsAWholeBlockOfZeros) {
    auto c = KRString::AESEncryptWithKey_bit("0123456789abcdef", kKey, 128);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 32u);
    os::Bytes plain = aesDecrypt(*c, kKey.substr(0, 16), 128);
    os::Bytes expected = bytes("0123456789abcdef");
    expected.resize(32, 0);
    EXPECT_EQ(plain, expected);
}

TEST(KRStringAES, ShortTextPaddedWithItsPadCount) {
    auto c = KRString::AESEncryptWithKey_bit("hello", kKey, 128);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 16u);
    os::Bytes expected = bytes("hello");
    // Five bytes of text leave 11 free in the block, and each of them holds the value 11.
    expected.resize(16, 11);
    EXPECT_EQ(aesDecrypt(*c, kKey.substr(0, 16), 128), expected);

    auto hex = KRString::AESEncryptToHexStringWithKey_bit("hello", kKey, 128);
    ASSERT_TRUE(hex);
    // Two hex digits for each of the 16 encrypted bytes.
    EXPECT_EQ(hex->size(), 32u);
    EXPECT_TRUE(KRString::regexpCheck(*hex, "^[0-9a-f]{32}$"));
}

TEST(KRStringAES, AllUtf8BytesAndLongerKeysEncryptEveryByte) {
    const std::string text = "中文密码abc";  // 15 bytes
    for (int bits : {128, 192, 256}) {
        auto c = KRString::AESEncryptWithKey_bit(text, kKey, bits);
        ASSERT_TRUE(c) << bits;
        ASSERT_EQ(c->size(), 16u) << bits;
        os::Bytes expected = bytes(text);
        // 15 bytes leave one free, so the pad is a single 1. The block size is 16 for the three
        // key sizes, so the expected text is the same while the key grows.
        expected.resize(16, 1);
        EXPECT_EQ(aesDecrypt(*c, kKey.substr(0, bits / 8), bits), expected) << bits;
    }
}

// Refused are an empty text, an unknown key size and a key shorter than its size needs: 192 bits
// take 24 bytes, and 20 are given. A longer key is accepted, as the tests above show.
TEST(KRStringAES, RefusedInputs) {
    EXPECT_EQ(KRString::AESEncryptWithKey_bit("", kKey, 128), std::nullopt);
    EXPECT_EQ(KRString::AESEncryptWithKey_bit("x", kKey, 64), std::nullopt);
    EXPECT_EQ(KRString::AESEncryptWithKey_bit("x", "short", 128), std::nullopt);
    EXPECT_EQ(KRString::AESEncryptWithKey_bit("x", kKey.substr(0, 20), 192), std::nullopt);
}

TEST(KRStringBase64, RoundTripAndKnownText) {
    EXPECT_EQ(KRString::base64Encode("hello"), "aGVsbG8=");
    EXPECT_EQ(KRString::base64Encode(""), "");
    EXPECT_EQ(KRString::base64EncodeToData("hi"), bytes("aGk="));
    // The lengths one to three cover both padding forms and none. A thousand characters encode to
    // 1336, long enough to show that no line breaks are put in.
    for (const std::string& s : std::vector<std::string>{"a", "ab", "abc", "中文 text\n", std::string(1000, 'x')}) {
        EXPECT_EQ(KRString::base64Decode(KRString::base64Encode(s)), s);
        EXPECT_EQ(KRString::base64Encode(s).find('\n'), std::string::npos);
    }
}

// LF and CRLF are passed over, but a lone CR or a blank refuses the whole text. An empty text
// decodes to empty data, which is different from no value.
TEST(KRStringBase64, DecodeRejectsMalformedText) {
    struct Case { const char* text; std::optional<std::string> out; } cases[] = {
        {"aGVsbG8=", "hello"},
        {"aGVs\nbG8=", "hello"},
        {"aGVs\r\nbG8=\n", "hello"},
        {"", ""},
        {"aGVs\rbG8=", std::nullopt},   // lone CR
        {"aGVs bG8=", std::nullopt},    // blank
        {"aGVsbG8= ", std::nullopt},
        {"aGVsbG8", std::nullopt},      // padding missing
        {"aGVsbA===", std::nullopt},    // three "="
        {"aGV=sbG8", std::nullopt},     // alphabet after "="
        {"aGVs*G8=", std::nullopt},
        {"=", std::nullopt},
    };
    for (const auto& c : cases) {
        auto d = KRString::base64DecodeToData(c.text);
        if (!c.out) {
            EXPECT_EQ(d, std::nullopt) << c.text;
        } else {
            ASSERT_TRUE(d) << c.text;
            EXPECT_EQ(std::string(d->begin(), d->end()), *c.out) << c.text;
        }
    }
    EXPECT_EQ(KRString::base64Decode("/w=="), std::nullopt);  // 0xFF is not UTF-8
    EXPECT_EQ(KRString::base64DecodeToData("/w=="), os::Bytes{0xFF});
}

// Unreadable text gives nil. The typed forms also look at the outermost value, so a valid array is
// refused as a dictionary.
TEST(KRStringJSON, ToJSONObject) {
    auto d = KRString::toDictionary("{\"a\":[1,2]}");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->get("a").array().size(), 2u);
    EXPECT_TRUE(KRString::toJSONObject("").isNil());
    EXPECT_TRUE(KRString::toJSONObject("<html></html>").isNil());
    EXPECT_EQ(KRString::toDictionary("[1]"), std::nullopt);
    EXPECT_TRUE(KRString::toArray("[1]"));
    EXPECT_EQ(KRString::toUTF8Data("é"), (os::Bytes{0xC3, 0xA9}));
}

TEST(KRStringPinyin, Readings) {
    EXPECT_EQ(KRString::toPinyinWithFormat_seperater("中国a", std::nullopt, "-"), "zhong-guo-a");
    EXPECT_EQ(KRString::toPinyinWithFormat_seperater("中国", std::nullopt, ""), "zhongguo");
    EXPECT_EQ(KRString::toPinyinWithFormat_seperater("", std::nullopt, "-"), "");
    // No separator follows the plain letter, while in "中国a" one follows each converted character.
    EXPECT_EQ(KRString::toPinyinWithFormat_seperater("a中", std::nullopt, " "), "azhong");
    // Reads the first character alone, in capitals and with "ü" written as V. A text that starts
    // with a Latin letter has no reading.
    EXPECT_EQ(KRString::toPinyinWithFirstCharactor("绿色"), "LV");
    EXPECT_EQ(KRString::toPinyinWithFirstCharactor("张三"), "ZHANG");
    EXPECT_EQ(KRString::toPinyinWithFirstCharactor("abc"), std::nullopt);
    // The same character under two settings: one gives small letters with the tone as a mark, the
    // other capitals with "U:" and the tone as a digit.
    PinyinOutputFormat marks{2, 2, 1};
    EXPECT_EQ(KRString::toPinyinWithFormat_seperater("绿", marks, ""), "lǜ");
    PinyinOutputFormat numbers{0, 0, 0};
    EXPECT_EQ(KRString::toPinyinWithFormat_seperater("绿", numbers, ""), "LU:4");
}

TEST(KRStringRandom, Strings) {
    std::string uuid = KRString::generateUUIDString();
    // The fixed 4 and the choice of 8, 9, A or B are the version and variant marks of a random
    // UUID.
    EXPECT_TRUE(KRString::regexpCheck(uuid, "^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
        << uuid;
    EXPECT_NE(uuid, KRString::generateUUIDString());

    // With type 3 the keys are drawn as three-byte groups, which fits these characters, and the
    // length counts groups: 7 characters, 21 bytes.
    auto t = KRString::randomStringWithKeysEx_length_type("红黄蓝", 7, 3);
    ASSERT_TRUE(t);
    EXPECT_EQ(os::text::utf16Length(*t), 7u);
    EXPECT_TRUE(KRString::regexpCheck(*t, "^[红黄蓝]{7}$"));
    EXPECT_EQ(KRString::randomStringWithKeys_length("xyz", 4)->size(), 4u);
    EXPECT_EQ(KRString::randomStringWithKeysEx_length_type("xyz", 4, 2), std::nullopt);
    // Single bytes drawn from multi-byte characters are not UTF-8.
    EXPECT_EQ(KRString::randomStringWithKeysEx_length_type("\xC3\xA9", 1, 1), std::nullopt);
}

TEST(KRStringMeasure, WrapsWithinTheMaximumWidth) {
    os::gfx::Font font = os::gfx::Font::systemFont(14);
    // Wide enough not to wrap, so its height serves as the measure of one line below.
    os::Size one = KRString::calcSizeWithFont_width_height("中文 text", font, 1000, 1000);
    EXPECT_GT(one.width, 0);
    EXPECT_GT(one.height, 0);
    std::string longText;
    for (int i = 0; i < 20; ++i) longText += "word ";
    // The same font in a width of 100 must break the twenty words into more than two lines.
    os::Size wrapped = KRString::calcSizeWithFont_width_height(longText, font, 100, 1000);
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GT(wrapped.height, 2 * one.height);
    // The maximum height limits the lines counted.
    os::Size cut = KRString::calcSizeWithFont_width_height(longText, font, 100, one.height * 1.5);
    EXPECT_LT(cut.height, wrapped.height);
    EXPECT_EQ(KRString::calcSizeWithFont_width_height("", font, 100, 100), (os::Size{0, 0}));
}

}  // namespace kr_string_tests
