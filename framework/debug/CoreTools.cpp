/*
 * Walks nested containers through a callback, and reads the free memory figure from /proc/meminfo.
 * The walk picks a list or dictionary helper by the value's type; the helper reports the
 * container's elements in one pass, then calls back into the walk for them in a second. A false
 * from the callback is passed up through the nested calls, so it ends the whole walk.
 */
#include "framework/debug/CoreTools.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "framework/categories/KRCollectionAccess.h"
#include "framework/collections/WeakArray.h"
#include "framework/collections/WeakDictionary.h"
#include "framework/runtime/KRShareClass.h"

OS_REGISTER(IteratorInfo) {}

OS_REGISTER(ArgumentParam) {
    c.property("param", &ArgumentParam::param, "NSObject");
    c.property("type", &ArgumentParam::type, "NSString");
}

OS_REGISTER(CoreTools) {}

namespace {

// List-like walk over anything with count and element access.
template <class L>
bool walkList(const os::Value& object, const L& list, const os::Value& param, const std::shared_ptr<IteratorInfo>& info,
              const CoreTools::EnumBlock& block) {
    // Remembers how many elements were reported, so that the second pass does not descend into
    // ones appended after the first pass ended.
    std::size_t visited = 0;
    for (std::size_t k = 0; k < kr::countOf(list); ++k) {
        if (!block(object, info->level, os::Value(static_cast<long long>(k)), kr::elementAt(list, k), param))
            return false;
        visited = k + 1;
    }
    // The second pass reads the elements again: the callback may have changed them.
    for (std::size_t k = 0; k < visited && k < kr::countOf(list); ++k) {
        if (!CoreTools::enumElementsFromObject_userParam_mustNil_block(kr::elementAt(list, k), param, info, block))
            return false;
    }
    return true;
}

template <class D>
bool walkDictionary(const os::Value& object, const D& dict, const os::Value& param,
                    const std::shared_ptr<IteratorInfo>& info, const CoreTools::EnumBlock& block) {
    // The keys are taken once, before the first callback, and serve both passes. Values are looked
    // up in each pass, so the second works on what the key gives by then.
    const std::vector<os::Value> keys = kr::keysOf(dict);
    for (const os::Value& key : keys)
        if (!block(object, info->level, key, kr::valueFor(dict, key), param)) return false;
    for (const os::Value& key : keys)
        if (!CoreTools::enumElementsFromObject_userParam_mustNil_block(kr::valueFor(dict, key), param, info, block))
            return false;
    return true;
}

} // namespace

bool CoreTools::enumElementsFromObject_userParam_block(const os::Value& object, const os::Value& userParam,
                                                       const EnumBlock& block) {
    return enumElementsFromObject_userParam_mustNil_block(object, userParam, nullptr, block);
}

bool CoreTools::enumElementsFromObject_userParam_mustNil_block(const os::Value& object, const os::Value& userParam,
                                                               const std::shared_ptr<IteratorInfo>& parent,
                                                               const EnumBlock& block) {
    auto info = std::make_shared<IteratorInfo>();
    info->parent = object;
    // For [[7], 8] the callback gets [7] and 8 at level 0, then 7 at level 1.
    info->level = parent ? parent->level + 1 : 0;

    if (object.isArray()) return walkList(object, object.array(), userParam, info, block);
    if (object.isDictionary()) return walkDictionary(object, object.dict(), userParam, info, block);
    if (auto wa = object.as<WeakArray>()) return walkList(object, *wa, userParam, info, block);
    if (auto wd = object.as<WeakDictionary>()) return walkDictionary(object, *wd, userParam, info, block);
    // A plain value ends this branch only; true lets the walk go on to the next element.
    return true;
}

double CoreTools::getAvailableMemory() {
    // The kernel's count of free pages, as MemFree in kB; reported in pages of a
    // fixed 4096 bytes.
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemFree:", 0) != 0) continue;
        // Skips the 8 characters of the label; the extraction then passes over the spaces and
        // stops before the unit.
        std::istringstream ss(line.substr(8));
        double kb = 0;
        if (!(ss >> kb)) return 0;
        // The cast drops a partial page: 10 kB is 10240 bytes or 2.5 pages, so 2 pages, 8192
        // bytes, are returned.
        double pages = static_cast<double>(static_cast<std::uint64_t>(kb * 1024 / 4096));
        return pages * 4096;
    }
    return 0;
}

bool CoreTools::__forwarding_check() { return KR__forwarding_check(staticClassInfo()); }
