#include "app/net/PXJSONUtils.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/text/KRData.h"
#include "os/core/Json.h"

namespace {

bool validNested(const os::Value& v, int depth) {
    if (depth > 512) return false;
    switch (v.kind()) {
        case os::Value::Kind::String:
        case os::Value::Kind::Null:
        case os::Value::Kind::Bool:
        case os::Value::Kind::Int:
        case os::Value::Kind::UInt: return true;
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

// Every reply is read here: each text in it longer than this is cut (at a
// character's start) as the reply is read. No name, title, address or message the
// server means to send comes near it; a longer text would only cost the screens that
// lay it out on the main thread.
constexpr std::size_t kMaxReplyTextBytes = 16 * 1024;

std::string cutText(const std::string& s) {
    std::size_t end = kMaxReplyTextBytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

bool tooLong(const os::Value& v) { return v.isString() && v.str().size() > kMaxReplyTextBytes; }

// Containers are shared, so the texts are replaced where they are. Depth is bounded
// by the JSON reader.
void cutLongTexts(const os::Value& v) {
    if (v.isArray()) {
        os::Array a = v.array();
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (tooLong(a[i])) a.set(i, os::Value(cutText(a[i].str())));
            else cutLongTexts(a[i]);
        }
    } else if (v.isDictionary()) {
        os::Dictionary d = v.dict();
        std::vector<os::Value> longKeys;
        for (const auto& [k, e] : d) {
            if (tooLong(e)) longKeys.push_back(k);
            else cutLongTexts(e);
        }
        for (const auto& k : longKeys) d.set(k, os::Value(cutText(d.get(k).str())));
    }
}

} // namespace

bool PXJSONUtils::isValidJSONObject(const os::Value& object) {
    if (!object.isArray() && !object.isDictionary()) return false;
    return validNested(object, 0);
}

os::Value PXJSONUtils::JsonDataToObject(const os::Bytes& data) {
    if (data.empty()) return {};
    os::Value v = KRData::toJSONObject(data);
    cutLongTexts(v);
    return v;
}

os::Value PXJSONUtils::JsonDataToObject(const os::Value& data) {
    if (!data.isData()) return {};
    return JsonDataToObject(data.data());
}

os::Value PXJSONUtils::JsonStringToObject(const std::optional<std::string>& text) {
    if (!text) return {};
    return JsonDataToObject(os::Bytes(text->begin(), text->end()));
}

std::optional<std::string> PXJSONUtils::JsonDataToNSString(const os::Bytes& data) {
    return KRData::toUTF8String(data);
}

std::optional<os::Bytes> PXJSONUtils::ObjectToJsonData(const os::Value& object) {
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
