/*
 * Converts raw bytes into values or text: property list archives, JSON, UTF-8 and other named
 * encodings. Bytes that cannot be read give an empty Value or nullopt, with no reason attached.
 */
#include "framework/text/KRData.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "framework/model/KRModel.h"
#include "os/core/Json.h"
#include "os/core/PropertyList.h"
#include "os/core/Text.h"

os::Value KRData::unarchiveData(const os::Bytes& self) {
    if (self.empty()) return {};
    auto r = os::plist::parse(std::string_view(reinterpret_cast<const char*>(self.data()), self.size()));
    return r.ok() ? KRKeyedArchiver::decodeValue(r.value) : os::Value();
}

os::Value KRData::toJSONObject(const os::Bytes& self) {
    if (self.empty()) return {};
    auto r = os::json::parse(std::string_view(reinterpret_cast<const char*>(self.data()), self.size()));
    return r.ok() ? r.value : os::Value();
}

std::optional<std::string> KRData::toUTF8String(const os::Bytes& self) {
    std::string s(self.begin(), self.end());
    if (!os::text::isValidUtf8(s)) return std::nullopt;
    return s;
}

std::optional<std::string> KRData::toStringWithEncoding(const os::Bytes& self, const std::string& encoding) {
    // ICU calls do nothing once the status holds a failure, so it must start at zero, and one
    // check after the conversion also covers a failed callback setup.
    UErrorCode st = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(encoding.c_str(), &st);
    if (U_FAILURE(st)) return std::nullopt;
    // Invalid bytes are an error, not a replacement character.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
    icu::UnicodeString u(reinterpret_cast<const char*>(self.data()), static_cast<int32_t>(self.size()), cnv, st);
    // Closed before the status is checked, so the converter is released on failure too.
    ucnv_close(cnv);
    if (U_FAILURE(st)) return std::nullopt;
    std::string out;
    u.toUTF8String(out);
    return out;
}
