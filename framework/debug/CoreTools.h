#pragma once
// General tools without application knowledge: a walk over nested containers and the
// device's free memory; and two small holders.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/model/KRModel.h"
#include "os/core/Object.h"
#include "os/core/Value.h"

// Where the walk is: the container being walked and its nesting depth (0 for the
// outermost).
class IteratorInfo : public os::Object {
    OS_CLASS(IteratorInfo, os::Object)
public:
    os::Value parent;
    std::uint64_t level = 0;
};

class ArgumentParam : public KRModel {
    OS_CLASS(ArgumentParam, KRModel)
public:
    os::Value param;
    os::Value type;  // text
};

class CoreTools : public os::Object {
    OS_CLASS(CoreTools, os::Object)
public:
    // (container, level, key, element, user parameter) -> go on? For lists the key
    // is the element's index as a number, for dictionaries the dictionary key.
    using EnumBlock = std::function<bool(const os::Value& container, std::uint64_t level, const os::Value& key,
                                         const os::Value& element, const os::Value& userParam)>;

    static bool enumElementsFromObject_userParam_block(const os::Value& object, const os::Value& userParam,
                                                       const EnumBlock& block);
    // Walks arrays, dictionaries, WeakArray and WeakDictionary: each container's own
    // elements are all reported before any element's contents. Anything else
    // reports nothing and answers true. False when the callback stopped the walk.
    // `parent` is the walk's own bookkeeping: callers pass null.
    static bool enumElementsFromObject_userParam_mustNil_block(const os::Value& object, const os::Value& userParam,
                                                               const std::shared_ptr<IteratorInfo>& parent,
                                                               const EnumBlock& block);

    // Free memory in bytes: the free page count times 4096; 0 when unknown.
    static double getAvailableMemory();

    static bool __forwarding_check();
};
