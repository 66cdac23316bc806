/*
 * Turns JSON bytes or text into values and values back into JSON. Reading narrows step by step:
 * text becomes bytes, and bytes go to KRData. Writing runs the other way: a value is checked over
 * its whole depth first, then written, and the text form is made from the written bytes. A failure
 * at one step passes on as nil or nothing.
 */
#include "app/net/PXJSONUtils.h"

#include <cmath>
#include <cstdio>

#include "framework/text/KRData.h"
#include "os/core/Json.h"

namespace {

bool validNested(const os::Value& v, int depth) {
    // The outermost container is depth 0, so a value nested at depth 512 still passes and one at
    // 513 fails, which bounds the recursion.
    if (depth > 512) return false;
    switch (v.kind()) {
        case os::Value::Kind::String:
        case os::Value::Kind::Null:
        case os::Value::Kind::Bool:
        case os::Value::Kind::Int:
        case os::Value::Kind::UInt: return true;
        // JSON has no notation for NaN or infinity, so one such number rejects the whole object.
        case os::Value::Kind::Double: return std::isfinite(v.toDouble());
        case os::Value::Kind::Array:
            for (const auto& e : v.array())
                if (!validNested(e, depth + 1)) return false;
            return true;
        case os::Value::Kind::Dictionary:
            for (const auto& [k, e] : v.dict())
                if (!k.isString() || !validNested(e, depth + 1)) return false;
            return true;
        default: return false;  // nil, KRNull, data, dates, objects, blocks
    }
}

} // namespace

bool PXJSONUtils::isValidJSONObject(const os::Value& object) {
    if (!object.isArray() && !object.isDictionary()) return false;
    return validNested(object, 0);
}

os::Value PXJSONUtils::JsonDataToObject(const os::Bytes& data) {
    if (data.empty()) return {};
    return KRData::toJSONObject(data);
}

os::Value PXJSONUtils::JsonDataToObject(const os::Value& data) {
    if (!data.isData()) return {};
    return JsonDataToObject(data.data());
}

os::Value PXJSONUtils::JsonStringToObject(const std::optional<std::string>& text) {
    // Absent text stops here; an empty text becomes empty bytes, which the data overload answers
    // with nil too.
    if (!text) return {};
    return JsonDataToObject(os::Bytes(text->begin(), text->end()));
}

std::optional<std::string> PXJSONUtils::JsonDataToNSString(const os::Bytes& data) {
    return KRData::toUTF8String(data);
}

std::optional<os::Bytes> PXJSONUtils::ObjectToJsonData(const os::Value& object) {
    // Checking before writing also turns away a bare text or number at the top level.
    if (!isValidJSONObject(object)) return std::nullopt;
    auto w = os::json::write(object, true);
    if (!w.ok()) {
        std::fprintf(stderr, "json error:%s\n", w.error.c_str());
        return std::nullopt;
    }
    return os::Bytes(w.text.begin(), w.text.end());
}

std::optional<std::string> PXJSONUtils::ObjectToJsonString(const os::Value& object) {
    auto data = ObjectToJsonData(object);
    if (!data) return std::nullopt;
    return JsonDataToNSString(*data);
}
