/*
 * Pins down the ciphers, hex, gzip, URL and text helpers with fixed answers, round trips and
 * malformed input. There are two ciphers: encryptString gives Base64 and takes its key and IV from
 * settings, while tripleDES gives upper-case hex and can take a key from the caller. Both pad to
 * whole 8-byte blocks and add a full block when the text already fills its last one. Decoders
 * answer malformed input with nullopt, except the hex helpers, which read what they can. PXConfig
 * is shared, so a test that changes a setting must unset it.
 */
#include "app/net/PXCodec.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include "app/utils/PXConfig.h"
#include "framework/text/BufferManager.h"

namespace {

os::Bytes bytes(std::string_view s) { return os::Bytes(s.begin(), s.end()); }

// Inflates with zlib directly, so PXStringCode::gzip is checked by an independent reader. A
// failure gives a marker text, which differs from the texts the tests expect.
std::string gunzip(const os::Bytes& z) {
    z_stream s{};
    // 31 is the largest window size, 15, plus 16, which makes zlib accept a gzip wrapper only; a
    // zlib or raw deflate stream would fail.
    inflateInit2(&s, 31);
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = static_cast<uInt>(z.size());
    std::string out;
    int rc = Z_OK;
    char chunk[4096];
    // Goes on only while inflate makes progress. A cut-off stream ends in Z_BUF_ERROR rather than
    // looping for ever.
    while (rc == Z_OK) {
        s.next_out = reinterpret_cast<Bytef*>(chunk);
        s.avail_out = sizeof chunk;
        rc = inflate(&s, Z_NO_FLUSH);
        // avail_out is the unused room, so only the filled part of the chunk is appended.
        out.append(chunk, sizeof chunk - s.avail_out);
    }
    inflateEnd(&s);
    return rc == Z_STREAM_END ? out : "<inflate failed>";
}

} // namespace

// Known answers computed with the openssl command-line tool.
TEST(PXStringCode, RequestCipherKnownAnswers) {
    EXPECT_EQ(PXStringCode::encryptString("hello"), "lZVjvf84x8Y=");
    // An empty text still gives one block, made of padding alone: 8 bytes, or 12 Base64
    // characters.
    EXPECT_EQ(PXStringCode::encryptString(""), "Z5JxNrs38SU=");
    // Five blocks, chained.
    EXPECT_EQ(PXStringCode::encryptString("a multi-block request body, 40 bytes ok"),
              "31lPj9Xv5qqG3am5YA449tmgpTHhVbnAx9a1mpKZMC+REHn8kpO/xA==");
}

TEST(PXStringCode, RequestCipherLengths) {
    // 8, 16 and 24 cipher bytes end in each of Base64's three endings.
    for (std::size_t n : {0u, 7u, 8u, 9u, 16u, 100u}) {
        std::string text = PXStringCode::encryptString(std::string(n, 'x'));
        auto cipher = BufferManager::base64Decode(text);
        ASSERT_TRUE(cipher);
        // Padding adds 1 to 8 bytes. For n = 7 this gives (0 + 1) * 8 = 8, for n = 8 it gives 16,
        // and for n = 100 it gives (12 + 1) * 8 = 104.
        EXPECT_EQ(cipher->size(), (n / 8 + 1) * 8) << n;
        // Encoding the cipher bytes again must give the same text, so the output has no stray
        // characters that a lenient decoder might skip.
        EXPECT_EQ(BufferManager::base64Encode(*cipher), text) << n;
    }
    // 32767 bytes fill exactly 32768; longer texts still encrypt whole.
    std::string big = PXStringCode::encryptString(std::string(32767, 'a'));
    EXPECT_EQ(BufferManager::base64Decode(big)->size(), 32768u);
    EXPECT_EQ(big.find('\n'), std::string::npos);
    // 40000 is a multiple of 8, so a whole padding block is added: (5000 + 1) * 8 = 40008.
    EXPECT_EQ(BufferManager::base64Decode(PXStringCode::encryptString(std::string(40000, 'a')))->size(), 40008u);
}

// The settings are read anew for each encryption, so a change shows in the very next call.
TEST(PXStringCode, RequestCipherMaterialIsASetting) {
    PXConfig& c = PXConfig::shared();
    c.set("net.requestKey", "Wtz+LmprDIFFERENT");  // only the first 8 bytes count
    EXPECT_EQ(PXStringCode::encryptString("hello"), "lZVjvf84x8Y=");
    c.set("net.requestIV", "0000000000000000");
    // This IV is well formed, 16 hex digits for 8 bytes. The IV is mixed into the first block, so
    // even a one-block text changes.
    EXPECT_NE(PXStringCode::encryptString("hello"), "lZVjvf84x8Y=");
    c.set("net.requestIV", "not hex");  // malformed: the built-in IV is used
    EXPECT_EQ(PXStringCode::encryptString("hello"), "lZVjvf84x8Y=");
    // Without these two calls, later tests in the same process would encrypt with this test's
    // settings.
    c.unset("net.requestIV");
    c.unset("net.requestKey");
}

TEST(PXStringCode, TripleDESKnownAnswerAndRoundTrips) {
    EXPECT_EQ(PXStringCode::tripleDES(""), "D0C8E10B58E5940D");
    for (const std::string& s : std::vector<std::string>{"a", "13800138000", "12345678", "中文 login key ✓", std::string(1000, 'z')}) {
        auto hex = PXStringCode::tripleDES(s);
        ASSERT_TRUE(hex) << s;
        // Each 8-byte block becomes 16 hex digits, and size() counts UTF-8 bytes, not characters.
        // "12345678" fills a block and gets another for padding: (1 + 1) * 16 = 32 digits.
        EXPECT_EQ(hex->size(), (s.size() / 8 + 1) * 16) << s;
        EXPECT_EQ(PXStringCode::decodeTripleDES(*hex), s);
    }
    auto other = PXStringCode::tripleDESWithKey("secret", "another key");
    ASSERT_TRUE(other);
    EXPECT_NE(other, PXStringCode::tripleDES("secret"));
    // Text encrypted under a caller's key must be decoded with that same key.
    EXPECT_EQ(PXStringCode::decodeTripleDESWithKey(*other, "another key"), "secret");
}

TEST(PXStringCode, TripleDESWithCompression) {
    const std::string text = "hello hello hello";
    auto hex = PXStringCode::tripleDESWithKey_compress(text, "PQRtmbvacf7HelorNi", true);
    ASSERT_TRUE(hex);
    // The gzip stream is what gets encrypted.
    os::Bytes cipher = PXDataCode::tripleDES(*PXStringCode::gzip(text));
    // The two sides can only match because the key passed above is also the one
    // PXDataCode::tripleDES uses when given none.
    EXPECT_EQ(*hex, PXStringCode::stringWithHexBytes_length(cipher.data(), cipher.size()));
    // Compression changes the empty case: gzip refuses an empty text, so there is no result,
    // whereas plain tripleDES("") gives a padding block.
    EXPECT_EQ(PXStringCode::tripleDESWithKey_compress("", "k", true), std::nullopt);
}

TEST(PXStringCode, DecodeRejectsMalformedCipherText) {
    std::string good = *PXStringCode::tripleDES("hello");
    std::string lower = good;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string cases[] = {
        lower,                      // lower-case hex is not the cipher's text
        good.substr(1),             // odd length: the shifted digits are other bytes
        good.substr(0, 14),         // not whole 8-byte blocks
        good + "ZZ",                // not hex
        std::string(16, '0'),       // decrypts, but the padding is wrong
        "",                         // nothing to decrypt
    };
    // At two characters a byte, the 15 digits left by substr(1) make 7 bytes and good + "ZZ" makes
    // 9, so neither is whole blocks.
    for (const auto& c : cases) EXPECT_EQ(PXStringCode::decodeTripleDESWithKey(c, "PQRtmbvacf7HelorNi"), std::nullopt) << c;
    EXPECT_EQ(PXStringCode::decodeTripleDES(""), std::nullopt);
    // A stray last digit is ignored, as hex decoding ignores any odd last character.
    EXPECT_EQ(PXStringCode::decodeTripleDES(good + "7"), "hello");
}

TEST(PXStringCode, HexHelpers) {
    // A character that is not a digit ("0"-"9", "A"-"F") ends its byte, which keeps
    // the value read so far.
    struct { const char* two; std::uint8_t byte; } chars[] = {
        {"7F", 0x7F}, {"00", 0x00}, {"A0", 0xA0}, {"7f", 0x07}, {"7", 0x07}, {"G1", 0x00}, {"1 ", 0x01}, {"", 0x00},
    };
    // "7f" gives 0x07, not 0x70: the "f" ends the byte before the 7 could move up to the high
    // digit.
    for (const auto& c : chars) EXPECT_EQ(PXStringCode::Hex2Char(c.two), c.byte) << c.two;
    const unsigned char raw[] = {0x00, 0x0A, 0xFF, 0x5A};
    // The length is passed separately because the bytes may hold zeros. Each byte takes two
    // digits, so 0x0A becomes "0A".
    EXPECT_EQ(PXStringCode::stringWithHexBytes_length(raw, 4), "000AFF5A");
    struct { std::string hex; os::Bytes bytes; } texts[] = {
        {"000AFF5A", {0x00, 0x0A, 0xFF, 0x5A}},
        {"0A1", {0x0A}},                   // an odd last character is ignored
        {"000AFF5", {0x00, 0x0A, 0xFF}},
        {"7fZZ1G", {0x07, 0x00, 0x01}},    // lower case and other characters read partly
        {"", {}},
    };
    // Two characters are used up for each byte even when they are not digits, so a bad pair does
    // not shift the ones after it: "7f", "ZZ", "1G" give 07, 00, 01.
    for (const auto& t : texts) EXPECT_EQ(PXStringCode::HexStr2CharStr_length(t.hex.data(), t.hex.size()), t.bytes) << t.hex;
}

TEST(PXStringCode, Gzip) {
    auto z = PXStringCode::gzip("hello 中文 hello");
    ASSERT_TRUE(z);
    ASSERT_GE(z->size(), 2u);
    // 0x1f 0x8b are the two bytes that open every gzip stream.
    EXPECT_EQ((*z)[0], 0x1f);
    EXPECT_EQ((*z)[1], 0x8b);
    EXPECT_EQ(gunzip(*z), "hello 中文 hello");
    std::string big(200000, 'q');
    // Every seventh byte is varied so that the text is not one long run; at 200000 bytes it also
    // takes many passes through gunzip's 4096-byte chunk.
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(gunzip(*PXStringCode::gzip(big)), big);

    testing::internal::CaptureStderr();
    EXPECT_EQ(PXStringCode::gzip(""), std::nullopt);
    // The whole captured output is compared, so one line must be written, newline included, and
    // nothing else.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "gzip: Error: Can't compress an empty or null NSData object.\n");
}

TEST(PXStringCode, UrlEncodeEscapesTheReservedSetButKeepsTheAsciiApostrophe) {
    EXPECT_EQ(PXStringCode::urlEncode("aZ09-_.~'"), "aZ09-_.~'");
    EXPECT_EQ(PXStringCode::urlEncode(":/?#[]@!$&()*+,;="),
              "%3A%2F%3F%23%5B%5D%40%21%24%26%28%29%2A%2B%2C%3B%3D");
    EXPECT_EQ(PXStringCode::urlEncode("it's"), "it's");
    // A space becomes "%20" and not "+", which fits urlDecode: it leaves "+" as it is.
    EXPECT_EQ(PXStringCode::urlEncode("a b%\"<>"), "a%20b%25%22%3C%3E");
    // The curly apostrophe is not the ASCII one, so it is escaped as its three UTF-8 bytes.
    EXPECT_EQ(PXStringCode::urlEncode("中’"), "%E4%B8%AD%E2%80%99");
    for (std::string s : std::vector<std::string>{"", "key=va lue&x=中文'’", "100%"})
        EXPECT_EQ(PXStringCode::urlDecode(PXStringCode::urlEncode(s)), s);
}

TEST(PXStringCode, UrlDecodeRejectsMalformedEscapes) {
    // Lower-case digits are accepted in escapes, unlike in the cipher's hex text.
    EXPECT_EQ(PXStringCode::urlDecode("a%20b%e4%b8%ad+"), "a b中+");
    // "%FF" is a well-formed escape, but the byte 0xFF cannot occur in UTF-8, so the result would
    // not be text.
    for (const char* bad : {"%", "%4", "abc%", "%zz", "%G1", "%FF"})
        EXPECT_EQ(PXStringCode::urlDecode(bad), std::nullopt) << bad;
}

TEST(PXStringCode, TextTests) {
    EXPECT_EQ(PXStringCode::phoneNumFormat("+86 (138) 0013-8000"), "13800138000");
    // "+86" is removed in the middle too, and so is the no-break space, but letters stay.
    EXPECT_EQ(PXStringCode::phoneNumFormat("138+86001\u00A038000ab"), "13800138000ab");
    EXPECT_EQ(PXStringCode::phoneNumFormat("+8-6 1"), "1");  // "-" goes before "+86" is looked for

    EXPECT_TRUE(PXStringCode::haveChSymbol("abc中"));
    // The test is for characters of three UTF-8 bytes, not for Chinese as such, so the euro sign
    // counts too.
    EXPECT_TRUE(PXStringCode::haveChSymbol("€"));
    EXPECT_FALSE(PXStringCode::haveChSymbol("abcé"));  // two bytes
    EXPECT_FALSE(PXStringCode::haveChSymbol("😀"));    // four bytes, as a surrogate pair

    EXPECT_EQ(PXStringCode::characterCount(""), 0);
    EXPECT_EQ(PXStringCode::characterCount("ab"), 2);
    // The numbers match a count of the non-zero bytes in UTF-16: two for each of these characters,
    // but one for each ASCII letter, whose high byte is zero.
    EXPECT_EQ(PXStringCode::characterCount("中文"), 4);
    EXPECT_EQ(PXStringCode::characterCount("\u0100"), 1);  // 0x0100: one zero byte

    EXPECT_TRUE(PXStringCode::isEqualToStringCaseInsensitive("HeLLo", "hello"));
    EXPECT_FALSE(PXStringCode::isEqualToStringCaseInsensitive("hello", "hell"));
    EXPECT_EQ(PXStringCode::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // An empty text gives no digest at all, not the MD5 of zero bytes.
    EXPECT_EQ(PXStringCode::md5(""), std::nullopt);
}

TEST(PXStringCode, ParametersWithSeparatorDelimiter) {
    // A piece without the separator ("skip") is dropped, a repeated key takes the later value but
    // keeps its first place, and only the first separator splits, so "b=x=y" gives "x=y".
    os::Dictionary d = PXStringCode::parametersWithSeparator_delimiter("a=1&b=x=y&skip&a=2&c=", "=", "&");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d.keys()[0].str(), "a");
    EXPECT_EQ(d.get("a").str(), "2");
    EXPECT_EQ(d.get("b").str(), "x=y");
    EXPECT_EQ(d.get("c").str(), "");
    // The value starts one character after the separator begins.
    os::Dictionary two = PXStringCode::parametersWithSeparator_delimiter("k::v", "::", ";");
    EXPECT_EQ(two.get("k").str(), ":v");
    EXPECT_EQ(PXStringCode::parametersWithSeparator_delimiter("", "=", "&").size(), 0u);
}

TEST(PXDataCode, RawTripleDESCutsAtTheFirstZeroByte) {
    os::Bytes plain{'a', 'b', 0, 'c', 'd'};
    os::Bytes cipher = PXDataCode::tripleDES(plain);
    // 8 bytes would fit five plain bytes as well as two, so the size does not show where the cut
    // is made; the decoded result shows that the bytes from the zero on are lost.
    EXPECT_EQ(cipher.size(), 8u);
    EXPECT_EQ(PXDataCode::decodeTripleDES(cipher), (os::Bytes{'a', 'b'}));
    // The same cipher as the string form.
    EXPECT_EQ(PXStringCode::stringWithHexBytes_length(PXDataCode::tripleDES(bytes("hello")).data(), 8),
              PXStringCode::tripleDES("hello"));
    // Seven bytes are not a whole block, and an empty cipher lacks even the block that padding
    // always makes.
    EXPECT_EQ(PXDataCode::decodeTripleDES(bytes("1234567")), std::nullopt);
    EXPECT_EQ(PXDataCode::decodeTripleDES(os::Bytes{}), std::nullopt);
}
