/*
 * Turns bytes into Base64 text and back with mbedTLS, each time in two calls: the first has no
 * buffer and only measures, the second writes. Decoding first filters the text itself, so input of
 * the wrong form is turned away before the library sees it. No state is kept between calls.
 */
#include "framework/text/BufferManager.h"

#include <mbedtls/base64.h>

#include "framework/runtime/KRShareClass.h"

OS_REGISTER(BufferManager) {}

bool BufferManager::__forwarding_check() { return KR__forwarding_check(staticClassInfo()); }

std::string BufferManager::base64Encode(const void* bytes, std::size_t length) {
    if (length == 0) return {};
    std::size_t needed = 0;
    // With no buffer this call reports "too small", so its result is ignored and only `needed`
    // counts: 5 bytes encode to 8 characters, and needed is 9.
    mbedtls_base64_encode(nullptr, 0, &needed, static_cast<const unsigned char*>(bytes), length);
    std::string out(needed, '\0');
    std::size_t written = 0;
    if (mbedtls_base64_encode(reinterpret_cast<unsigned char*>(out.data()), out.size(), &written,
                              static_cast<const unsigned char*>(bytes), length) != 0)
        return {};
    out.resize(written);  // `needed` counts the terminating zero
    return out;
}

namespace {

bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::optional<os::Bytes> BufferManager::base64Decode(std::string_view text) {
    // mbedTLS alone accepts blanks before a line end and texts without their "="
    // padding; check the form first so that only well-formed Base64 reaches it.
    std::string clean;
    clean.reserve(text.size());
    int equals = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') continue;
        // Drops the CR of a CR LF pair; the LF goes on the next turn. A lone CR falls through to
        // the refusal below.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '=') {
            if (++equals > 2) return std::nullopt;
        } else if (isAlphabet(c)) {
            if (equals) return std::nullopt;
        } else {
            return std::nullopt;
        }
        clean.push_back(c);
    }
    if (clean.empty()) return os::Bytes{};
    if (clean.size() % 4 != 0) return std::nullopt;

    std::size_t needed = 0;
    auto* src = reinterpret_cast<const unsigned char*>(clean.data());
    int rc = mbedtls_base64_decode(nullptr, 0, &needed, src, clean.size());
    // Having no buffer, the measuring call answers BUFFER_TOO_SMALL for good input; other errors
    // mean the text cannot be decoded.
    if (rc != 0 && rc != MBEDTLS_ERR_BASE64_BUFFER_TOO_SMALL) return std::nullopt;
    os::Bytes out(needed);
    std::size_t written = 0;
    if (mbedtls_base64_decode(out.data(), out.size(), &written, src, clean.size()) != 0) return std::nullopt;
    out.resize(written);
    return out;
}
