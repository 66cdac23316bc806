#pragma once
// The framework's Base64 routines (mbedTLS): standard alphabet, "=" padding, no
// line breaks on output.

#include <optional>
#include <string>
#include <string_view>

#include "os/core/Object.h"
#include "os/core/Value.h"

class BufferManager : public os::Object {
    OS_CLASS(BufferManager, os::Object)
public:
    static std::string base64Encode(const void* bytes, std::size_t length);
    static std::string base64Encode(std::string_view bytes) { return base64Encode(bytes.data(), bytes.size()); }
    static std::string base64Encode(const os::Bytes& bytes) { return base64Encode(bytes.data(), bytes.size()); }

    // Decodes Base64 text. Line breaks (LF and CR LF) are skipped. Anything else
    // outside the alphabet (a lone CR, a blank), more than two "=", an alphabet
    // character after "=", or a length that is not a whole number of 4-character
    // groups gives nothing. Empty text gives empty data.
    static std::optional<os::Bytes> base64Decode(std::string_view text);

    static bool __forwarding_check();
};
