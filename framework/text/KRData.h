#pragma once
// The framework's data helpers.

#include <optional>
#include <string>

#include "os/core/Value.h"

struct KRData {
    // The value archived in the data by the arrays' and dictionaries' `toData` or
    // by KRKeyedArchiver (the framework's keyed archive); nil when the data holds
    // no archive.
    static os::Value unarchiveData(const os::Bytes& self);
    // The JSON value of the data; nil when the data is not JSON.
    static os::Value toJSONObject(const os::Bytes& self);
    // The data read as UTF-8 text; nothing when it is not UTF-8.
    static std::optional<std::string> toUTF8String(const os::Bytes& self);
    // The data read as text in the named encoding (an ICU converter name such as
    // "UTF-8", "UTF-16LE", "GBK"); nothing for an unknown encoding or bytes that
    // are not valid in it.
    static std::optional<std::string> toStringWithEncoding(const os::Bytes& self, const std::string& encoding);
};
