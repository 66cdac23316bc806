#pragma once
// Conversions between JSON data, JSON text and values, used by every reply handler.
// No conversion reports an error to its caller: unreadable input gives nil/nothing.

#include <optional>
#include <string>

#include "os/core/Value.h"

class PXJSONUtils {
public:
    // Nil for empty data or data that is not JSON; otherwise the JSON value (its
    // containers are mutable, as every os container is).
    static os::Value JsonDataToObject(const os::Bytes& data);
    // The same for a value holding data (nil or any other kind gives nil).
    static os::Value JsonDataToObject(const os::Value& data);
    // Nil for an absent text; otherwise its UTF-8 bytes through JsonDataToObject.
    static os::Value JsonStringToObject(const std::optional<std::string>& text);
    // The data read as UTF-8 text; nothing when it is not UTF-8.
    static std::optional<std::string> JsonDataToNSString(const os::Bytes& data);
    // Pretty-printed JSON of an array or a dictionary holding only texts, numbers,
    // the platform null, arrays and dictionaries with text keys; nothing for any
    // other value. A failed write logs "json error:" and the error.
    static std::optional<os::Bytes> ObjectToJsonData(const os::Value& object);
    static std::optional<std::string> ObjectToJsonString(const os::Value& object);
    // Kept for callers that log replies while debugging: prints nothing.
    static void printJsonData(const os::Bytes& data) { (void)data; }

    // What the JSON writer accepts (see ObjectToJsonData).
    static bool isValidJSONObject(const os::Value& object);
};
