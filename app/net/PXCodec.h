#pragma once
// The application's request cipher, the stored-login cipher and small text codecs.
//
// PXStringCode holds the string operations, PXDataCode the same triple-DES cipher on
// raw bytes. Strings are UTF-8; a missing result is an empty optional.
//
// Cipher material comes from PXConfig (defaults registered in PXCodec.cpp):
//   "net.requestKey"    request key text; its first 8 bytes are the DES key
//   "net.requestIV"     request IV, 16 hexadecimal digits (8 bytes)
//   "net.tripleDESKey"  triple-DES key text (at most 24 bytes, zero-padded to 24)
// None of them is ever written to the log.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/core/Value.h"

struct PXStringCode {
    // Request encryption: DES-CBC, PKCS#7, the request key and IV, standard Base64
    // without line breaks. n plain bytes give (n div 8 + 1) * 8 cipher bytes.
    static std::string encryptString(const std::string& self);
    // The same, for a text sent again and again (a request's common header): the
    // last text made on the calling thread is reused while nothing it depends on
    // changed.
    static std::string encryptRepeatedString(const std::string& self);

    // Triple DES (ECB, PKCS#7) as upper-case hex text.
    static std::optional<std::string> tripleDES(const std::string& self);
    static std::optional<std::string> tripleDESWithKey(const std::string& self, const std::string& key);
    // With `compress`, the gzip form of the text is encrypted.
    static std::optional<std::string> tripleDESWithKey_compress(const std::string& self, const std::string& key,
                                                                bool compress);
    // Nothing for an empty text; otherwise decodeTripleDESWithKey with the key setting.
    static std::optional<std::string> decodeTripleDES(const std::string& self);
    // Upper-case hex -> bytes -> triple-DES decryption -> text up to the first zero
    // character. Nothing for a failed decryption (text that is not the hex of whole
    // blocks, wrong padding) or non-UTF-8 text.
    static std::optional<std::string> decodeTripleDESWithKey(const std::string& self, const std::string& key);

    // The byte written by the first two characters, most significant first. Digits
    // are "0"-"9" and "A"-"F"; the first character that is not one ends the byte,
    // which keeps the value read so far ("7f" is 0x07, "G1" is 0).
    static std::uint8_t Hex2Char(std::string_view twoChars);
    // length / 2 bytes, each read from two characters by Hex2Char; an odd last
    // character is ignored ("0A1" gives the one byte 0x0A).
    static os::Bytes HexStr2CharStr_length(const char* hex, std::size_t length);
    // Upper-case hex text of the bytes, two digits per byte.
    static std::string stringWithHexBytes_length(const void* bytes, std::size_t length);

    // gzip stream of the UTF-8 bytes; nothing (and a log line) for an empty text.
    static std::optional<os::Bytes> gzip(const std::string& self);
    // MD5 as 32 lower-case hex digits (the framework's digest: nothing when empty).
    static std::optional<std::string> md5(const std::string& self);

    // Percent-encoding of the UTF-8 bytes; only letters, digits, "-._~" and the
    // ASCII apostrophe stay.
    static std::string urlEncode(const std::string& self);
    // Percent-escapes replaced; nothing for a malformed escape or non-UTF-8 result.
    static std::optional<std::string> urlDecode(const std::string& self);

    // Removes every "-", " ", "(", ")", "+86" and U+00A0, in that order.
    static std::string phoneNumFormat(const std::string& self);
    // True when some UTF-16 unit's UTF-8 form is 3 bytes (e.g. a Chinese character).
    static bool haveChSymbol(const std::string& self);
    // Non-zero bytes of the UTF-16 form: 1 for ASCII, 2 for most other characters.
    static std::int32_t characterCount(const std::string& self);
    static bool isEqualToStringCaseInsensitive(const std::string& self, const std::string& other);
    // "a=1&b=2" with "=" and "&" -> {a: "1", b: "2"}; pieces without the separator
    // are skipped, a later key replaces an earlier one.
    static os::Dictionary parametersWithSeparator_delimiter(const std::string& self, const std::string& separator,
                                                            const std::string& delimiter);
};

struct PXDataCode {
    // Triple DES (the key setting, ECB, PKCS#7) of the bytes; the padded length.
    static os::Bytes tripleDES(const os::Bytes& self);
    // Decryption; the plaintext up to its first zero byte. Nothing on failure.
    static std::optional<os::Bytes> decodeTripleDES(const os::Bytes& self);
};
