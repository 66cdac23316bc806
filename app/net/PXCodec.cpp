#include "app/net/PXCodec.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <mbedtls/des.h>
#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <zlib.h>

#include "app/utils/PXConfig.h"
#include "framework/text/BufferManager.h"
#include "framework/text/KRString.h"
#include "os/core/Text.h"

namespace {

const char* kRequestKey = "net.requestKey";
const char* kRequestIV = "net.requestIV";
const char* kTripleDESKey = "net.tripleDESKey";

PXConfigDefault gRequestKey(kRequestKey, "Wtz+Lmpr9Qe=");
PXConfigDefault gRequestIV(kRequestIV, "5A1E93C7406BD28F");
PXConfigDefault gTripleDESKey(kTripleDESKey, "PQRtmbvacf7HelorNi");

void logLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The value of one digit of the cipher's hex texts ("0"-"9", "A"-"F"), else -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// --- request cipher ---------------------------------------------------------

// Standard Base64 with "=" padding and no line breaks. The cipher text it writes is
// sent in the clear, so a plain table lookup serves (the library's encoder is made to
// take the same time whatever the bytes, which costs about ten times as much, on every
// request).
std::string base64OfCipher(const std::uint8_t* p, std::size_t n) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out((n + 2) / 3 * 4, '=');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3, o += 4) {
        std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
    }
    if (i < n) {
        std::uint32_t v = std::uint32_t{p[i]} << 16;
        if (i + 1 < n) v |= std::uint32_t{p[i + 1]} << 8;
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (i + 1 < n) o[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// The request cipher as the settings give it: the key schedule and the IV, read from
// the settings again (and the schedule made again) only when they may have changed.
// One per thread, so no lock is taken on the way.
struct RequestCipher {
    std::uint64_t generation = 0;
    bool made = false;
    unsigned char iv[8] = {0};
    mbedtls_des_context ctx;
    RequestCipher() { mbedtls_des_init(&ctx); }
    ~RequestCipher() { mbedtls_des_free(&ctx); }
    RequestCipher(const RequestCipher&) = delete;
    RequestCipher& operator=(const RequestCipher&) = delete;
};

RequestCipher& requestCipher() {
    thread_local RequestCipher cipher;
    const PXConfig& config = PXConfig::shared();
    std::uint64_t generation = config.generation();
    if (cipher.made && cipher.generation == generation) return cipher;

    unsigned char key[8] = {0};
    std::string keyText = config.get(kRequestKey);
    std::memcpy(key, keyText.data(), std::min<std::size_t>(keyText.size(), 8));

    std::string ivText = config.get(kRequestIV);
    bool wellFormed = ivText.size() == 16;
    for (char c : ivText) wellFormed = wellFormed && hexValue(c) >= 0;
    if (!wellFormed) {
        // A malformed IV setting must not silently weaken the cipher into a
        // different format: fall back to the built-in IV (the value is not logged).
        logLine("request cipher: the IV setting is not 16 hex digits; using the default");
        ivText = "5A1E93C7406BD28F";
    }
    os::Bytes ivBytes = PXStringCode::HexStr2CharStr_length(ivText.data(), ivText.size());
    std::memcpy(cipher.iv, ivBytes.data(), 8);
    mbedtls_des_setkey_enc(&cipher.ctx, key);
    cipher.generation = generation;
    cipher.made = true;
    return cipher;
}

std::string encryptRequest(const std::string& plain) {
    RequestCipher& cipher = requestCipher();
    unsigned char iv[8];
    std::memcpy(iv, cipher.iv, sizeof iv);  // the chaining writes over its IV

    // PKCS#7: 1 to 8 bytes, each holding the pad count. The output is sized to the
    // input, so plaintexts of any length encrypt (a fixed buffer would cut them).
    std::size_t pad = 8 - plain.size() % 8;
    // Encrypted in place: each block is read before it is written over.
    os::Bytes buf(plain.size() + pad, static_cast<std::uint8_t>(pad));
    std::memcpy(buf.data(), plain.data(), plain.size());
    mbedtls_des_crypt_cbc(&cipher.ctx, MBEDTLS_DES_ENCRYPT, buf.size(), iv, buf.data(), buf.data());
    return base64OfCipher(buf.data(), buf.size());
}

// --- triple DES -------------------------------------------------------------

// The platform crypto status names written on failure.
enum CryptStatus { kParamError = -4300, kBufferTooSmall = -4301, kMemoryFailure = -4302, kAlignmentError = -4303,
                   kDecodeError = -4304, kUnimplemented = -4305 };

void logStatus(int status) {
    switch (status) {
        case kParamError: logLine("PARAM ERROR"); break;
        case kBufferTooSmall: logLine("BUFFER TOO SMALL"); break;
        case kMemoryFailure: logLine("MEMORY FAILURE"); break;
        case kAlignmentError: logLine("ALIGNMENT"); break;
        case kDecodeError: logLine("DECODE ERROR"); break;
        case kUnimplemented: logLine("UNIMPLEMENTED"); break;
        default: break;
    }
}

// 3DES-ECB with PKCS#7. The key text's bytes (at most 24) start a zero-filled
// 24-byte key. Returns the status as the platform would name it (0 for success).
int tripleDESCrypt(bool encrypt, const os::Bytes& in, const std::string& keyText, os::Bytes& out) {
    unsigned char key[24] = {0};
    std::memcpy(key, keyText.data(), std::min<std::size_t>(keyText.size(), 24));
    if (!encrypt && in.size() % 8 != 0) return kAlignmentError;

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return kMemoryFailure;
    if (EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1)
        return kParamError;
    out.assign((in.size() + 8) / 8 * 8, 0);
    int n = 0, m = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1) return kParamError;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m) != 1) return kDecodeError;  // bad padding
    out.resize(static_cast<std::size_t>(n + m));
    return 0;
}

// --- gzip -------------------------------------------------------------------

const char* initErrorText(int code) {
    switch (code) {
        case Z_STREAM_ERROR: return "Invalid parameter passed in to function.";
        case Z_MEM_ERROR: return "Insufficient memory.";
        case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
        default: return "Unknown error code.";
    }
}

const char* deflateErrorText(int code) {
    switch (code) {
        case Z_ERRNO: return "Error occured while reading file.";
        case Z_STREAM_ERROR: return "The stream state was inconsistent (e.g., next_in or next_out was NULL).";
        case Z_DATA_ERROR: return "The deflate data was invalid or incomplete.";
        case Z_MEM_ERROR: return "Memory could not be allocated for processing.";
        case Z_BUF_ERROR: return "Ran out of output buffer for writing compressed bytes.";
        case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
        default: return "Unknown error code.";
    }
}

// Percent-escape decoding value of one hex digit (either case, as URLs write them).
int urlHexValue(char c) {
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return hexValue(c);
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

std::u16string::size_type findUnits(const std::u16string& s, const std::u16string& what, std::size_t from = 0) {
    if (what.empty()) return std::u16string::npos;
    return s.find(what, from);
}

} // namespace

// --- PXStringCode -----------------------------------------------------------

std::string PXStringCode::encryptString(const std::string& self) { return encryptRequest(self); }

std::string PXStringCode::encryptRepeatedString(const std::string& self) {
    // The cipher gives the same text for the same plain text under the same key and
    // IV settings, so the last one made on this thread is given again while the text
    // and the settings are unchanged.
    struct Last {
        std::string plain, cipher;
        std::uint64_t generation = 0;
        bool made = false;
    };
    thread_local Last last;
    std::uint64_t generation = PXConfig::shared().generation();
    if (last.made && last.generation == generation && last.plain == self) return last.cipher;
    last.made = false;
    last.cipher = encryptRequest(self);
    last.plain = self;
    last.generation = generation;
    last.made = true;
    return last.cipher;
}

std::optional<std::string> PXStringCode::tripleDES(const std::string& self) {
    return tripleDESWithKey(self, PXConfig::shared().get(kTripleDESKey));
}

std::optional<std::string> PXStringCode::tripleDESWithKey(const std::string& self, const std::string& key) {
    return tripleDESWithKey_compress(self, key, false);
}

std::optional<std::string> PXStringCode::tripleDESWithKey_compress(const std::string& self, const std::string& key,
                                                                   bool compress) {
    os::Bytes in;
    if (compress) {
        auto z = gzip(self);
        if (!z) return std::nullopt;
        in = std::move(*z);
    } else {
        in.assign(self.begin(), self.end());
    }
    os::Bytes out;
    if (int status = tripleDESCrypt(true, in, key, out); status != 0) {
        logStatus(status);
        return std::nullopt;
    }
    return stringWithHexBytes_length(out.data(), out.size());
}

std::optional<std::string> PXStringCode::decodeTripleDES(const std::string& self) {
    if (self.empty()) return std::nullopt;
    return decodeTripleDESWithKey(self, PXConfig::shared().get(kTripleDESKey));
}

std::optional<std::string> PXStringCode::decodeTripleDESWithKey(const std::string& self, const std::string& key) {
    os::Bytes cipher = HexStr2CharStr_length(self.data(), self.size());
    os::Bytes plain;
    if (int status = tripleDESCrypt(false, cipher, key, plain); status != 0) {
        logStatus(status);
        return std::nullopt;
    }
    std::string text(plain.begin(), plain.end());
    if (auto z = text.find('\0'); z != std::string::npos) text.resize(z);
    if (!os::text::isValidUtf8(text)) return std::nullopt;
    return text;
}

std::uint8_t PXStringCode::Hex2Char(std::string_view two) {
    int value = 0;
    for (std::size_t i = 0; i < 2 && i < two.size(); ++i) {
        int digit = hexValue(two[i]);
        if (digit < 0) break;  // the byte ends here with what was read
        value = value * 16 + digit;
    }
    return static_cast<std::uint8_t>(value);
}

os::Bytes PXStringCode::HexStr2CharStr_length(const char* hex, std::size_t length) {
    os::Bytes out;
    if (!hex) return out;
    out.reserve(length / 2);
    for (std::size_t i = 0; i + 1 < length; i += 2) out.push_back(Hex2Char(std::string_view(hex + i, 2)));
    return out;
}

std::string PXStringCode::stringWithHexBytes_length(const void* bytes, std::size_t length) {
    static const char* digits = "0123456789ABCDEF";
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string out(length * 2, '0');
    for (std::size_t i = 0; i < length; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

std::optional<os::Bytes> PXStringCode::gzip(const std::string& self) {
    const std::string op = __func__;
    if (self.empty()) {
        logLine(op + ": Error: Can't compress an empty or null NSData object.");
        return std::nullopt;
    }
    z_stream strm{};
    int rc = deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        logLine(op + ": deflateInit2() Error: \"" + initErrorText(rc) + "\" Message: \"" + (strm.msg ? strm.msg : "") +
                "\"");
        return std::nullopt;
    }
    os::Bytes out(static_cast<std::size_t>(static_cast<double>(self.size()) * 1.01) + 12 + 300);
    strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(self.data()));
    strm.avail_in = static_cast<uInt>(self.size());
    do {
        if (strm.total_out >= out.size()) out.resize(out.size() * 2);  // never needed in practice
        strm.next_out = out.data() + strm.total_out;
        strm.avail_out = static_cast<uInt>(out.size() - strm.total_out);
        rc = deflate(&strm, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            logLine(op + ": zlib error while attempting compression: \"" + deflateErrorText(rc) + "\" Message: \"" +
                    (strm.msg ? strm.msg : "") + "\"");
            deflateEnd(&strm);
            return std::nullopt;
        }
    } while (rc != Z_STREAM_END);
    out.resize(strm.total_out);
    deflateEnd(&strm);
    return out;
}

std::optional<std::string> PXStringCode::md5(const std::string& self) {
    // The framework's digest is the one in force for strings.
    return KRString::md5(self);
}

std::string PXStringCode::urlEncode(const std::string& self) {
    // Every character that may not stand in a URL is escaped, and so is the set
    // ":/?#[]@!$&’()*+,;=" (its quote is U+2019, escaped anyway as non-ASCII): what
    // stays is letters, digits, "-._~" and the ASCII apostrophe.
    std::string text = os::text::isValidUtf8(self) ? self : os::text::toUtf8(os::text::toUtf16(self));
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '~' || c == '\'';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::optional<std::string> PXStringCode::urlDecode(const std::string& self) {
    std::string out;
    out.reserve(self.size());
    for (std::size_t i = 0; i < self.size(); ++i) {
        if (self[i] != '%') {
            out += self[i];
            continue;
        }
        if (i + 2 >= self.size()) return std::nullopt;  // a cut-off escape
        int hi = urlHexValue(self[i + 1]), lo = urlHexValue(self[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!os::text::isValidUtf8(out)) return std::nullopt;
    return out;
}

std::string PXStringCode::phoneNumFormat(const std::string& self) {
    std::string s = self;
    for (const char* part : {"-", " ", "(", ")", "+86", "\u00A0"}) s = replaceAll(std::move(s), part, "");
    return s;
}

bool PXStringCode::haveChSymbol(const std::string& self) {
    // One UTF-16 unit at a time; half of a surrogate pair has no UTF-8 form of its
    // own and never counts (the whole character is 4 bytes long).
    for (char16_t u : os::text::toUtf16(self)) {
        if (u >= 0x0800 && !(u >= 0xD800 && u <= 0xDFFF)) return true;
    }
    return false;
}

std::int32_t PXStringCode::characterCount(const std::string& self) {
    std::int32_t n = 0;
    for (char16_t u : os::text::toUtf16(self)) n += ((u & 0xFF) != 0) + ((u >> 8) != 0);
    return n;
}

bool PXStringCode::isEqualToStringCaseInsensitive(const std::string& self, const std::string& other) {
    icu::UnicodeString a = icu::UnicodeString::fromUTF8(self), b = icu::UnicodeString::fromUTF8(other);
    return a.caseCompare(b, U_FOLD_CASE_DEFAULT) == 0;
}

os::Dictionary PXStringCode::parametersWithSeparator_delimiter(const std::string& self, const std::string& separator,
                                                               const std::string& delimiter) {
    os::Dictionary result;
    std::u16string text = os::text::toUtf16(self), sep = os::text::toUtf16(separator),
                   delim = os::text::toUtf16(delimiter);
    std::vector<std::u16string> pieces;
    std::size_t start = 0;
    for (auto pos = findUnits(text, delim); pos != std::u16string::npos; pos = findUnits(text, delim, start)) {
        pieces.push_back(text.substr(start, pos - start));
        start = pos + delim.size();
    }
    pieces.push_back(text.substr(start));
    for (const auto& piece : pieces) {
        auto pos = findUnits(piece, sep);
        if (pos == std::u16string::npos) continue;
        // The value starts one unit after where the separator starts.
        result.set(os::text::toUtf8(piece.substr(0, pos)), os::text::toUtf8(piece.substr(pos + 1)));
    }
    return result;
}

// --- PXDataCode -------------------------------------------------------------

os::Bytes PXDataCode::tripleDES(const os::Bytes& self) {
    os::Bytes out;
    if (int status = tripleDESCrypt(true, self, PXConfig::shared().get(kTripleDESKey), out); status != 0) {
        logStatus(status);
        return {};
    }
    return out;
}

std::optional<os::Bytes> PXDataCode::decodeTripleDES(const os::Bytes& self) {
    os::Bytes plain;
    if (int status = tripleDESCrypt(false, self, PXConfig::shared().get(kTripleDESKey), plain); status != 0) {
        logStatus(status);
        return std::nullopt;
    }
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] == 0) {
            plain.resize(i);
            break;
        }
    }
    return plain;
}
