/*
 * Turns the calling thread's return addresses into text and then into models. The entry points
 * call capture() for the addresses, symbolLines() names each one through dladdr, and
 * StackInfoModel takes the finished line apart again with regular expressions. The line layout in
 * symbolLines() and the patterns in updateWithString() therefore have to change together. Nothing
 * is kept between calls.
 */
#include "framework/debug/DebugHelper.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include "framework/categories/KRArray.h"
#include "framework/runtime/KRShareClass.h"
#include "framework/text/KRString.h"

OS_REGISTER(StackInfoModel) {
    c.property("index", &StackInfoModel::index);
    // An os::Value does not say by its C++ type what it holds, so the three text fields name
    // theirs here.
    c.property("moduleName", &StackInfoModel::moduleName, "NSString");
    c.property("address", &StackInfoModel::address, "NSString");
    c.property("functionName", &StackInfoModel::functionName, "NSString");
    c.property("lineNumber", &StackInfoModel::lineNumber);
}

OS_REGISTER(DebugHelper) {}

namespace {

void logLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Without a match the result is 0, the same as for a matched "0", so callers cannot tell the two
// apart.
std::uint64_t integer(const std::optional<std::string>& text) {
    if (!text) return 0;
    return std::strtoull(text->c_str(), nullptr, 10);
}

os::Value textOrNil(const std::optional<std::string>& text) { return text ? os::Value(*text) : os::Value(); }

// Names that are not mangled C++ names, such as "main", make __cxa_demangle report a failure and
// are returned as they are. The buffer it returns is malloc'd, hence std::free, which also accepts
// the null of the failure case.
std::string demangle(const char* name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = (status == 0 && d) ? d : name;
    std::free(d);
    return out;
}

std::string baseName(const char* path) {
    std::string p = path ? path : "???";
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Frames to drop from the start of a capture: a sanitizer runtime that wraps
// backtrace() adds its own frame(s) in front of the caller's. Those frames lie in
// the image that `backtrace` itself resolves to; the plain C library's backtrace
// leaves none of its own frames, and the caller is never inside that image.
int leadingCaptureFrames(void* const* frames, int count) {
    Dl_info self{};
    // If the image of backtrace cannot be found there is nothing to compare with, so no frame is
    // dropped.
    if (dladdr(reinterpret_cast<void*>(&backtrace), &self) == 0 || !self.dli_fbase) return 0;
    int skip = 0;
    while (skip < count) {
        Dl_info info{};
        // Only an unbroken run at the start counts: the first frame from another image, or from
        // none, ends it.
        if (dladdr(frames[skip], &info) == 0 || info.dli_fbase != self.dli_fbase) break;
        ++skip;
    }
    return skip;
}

// Captures up to `wanted` frames of the calling thread, the caller of this
// function first. Must stay out of line so the caller's frame is the next one.
[[gnu::noinline]] std::vector<void*> capture(std::size_t wanted) {
    // Spare room for wrapper frames, so that dropping them does not cost the caller any of the
    // frames it wanted. For wanted = 3 the buffer holds 12: 3 wanted, 8 spare and 1 for this
    // function.
    constexpr std::size_t kSlack = 8;
    std::vector<void*> frames(wanted + kSlack + 1);
    int n = backtrace(frames.data(), static_cast<int>(frames.size()));
    if (n <= 0) return {};
    int skip = leadingCaptureFrames(frames.data(), n) + 1;  // and this function's own frame
    if (skip >= n) return {};
    std::vector<void*> out(frames.begin() + skip, frames.begin() + n);
    // With 12 frames captured, no wrapper and wanted = 3, skip is 1, 11 frames are left and the
    // outer 8 are cut here.
    if (out.size() > wanted) out.resize(wanted);
    return out;
}

} // namespace

std::shared_ptr<StackInfoModel> StackInfoModel::modelWithString(const std::string& line) {
    auto m = std::make_shared<StackInfoModel>();
    m->updateWithString(line);
    return m;
}

void StackInfoModel::updateWithString(const std::string& line) {
    index = integer(KRString::regexpFirstMatch(line, "^\\d+"));
    moduleName = textOrNil(KRString::regexpFirstMatch(line, "[_A-Za-z\\?][\\?\\w\\.]+"));
    address = textOrNil(KRString::regexpFirstMatch(line, "0x[a-fA-F0-9]+"));
    // Cut down in two steps: "0x1050 foo::bar(int) + 80" first loses the address, leaving
    // "foo::bar(int) + 80", then the offset, leaving "foo::bar(int)". Spaces inside the symbol
    // survive, because only the two ends are trimmed.
    auto function = KRString::regexpFirstMatch(line, "0x[a-fA-F0-9]+[\\s\\S]+$");
    if (function && !function->empty()) {
        function = KRString::regexpReplace_replace(*function, "^0x[a-fA-F0-9]+\\s+", "");
        if (function) function = KRString::regexpReplace_replace(*function, "\\s+\\+\\s+\\d+$", "");
    }
    functionName = textOrNil(function);
    lineNumber = integer(KRString::regexpFirstMatch(line, "\\d+$"));
}

// Each offset is counted from whatever the line names. A return address 0x1050 in a function
// starting at 0x1000 gives "<symbol> + 80".
std::vector<std::string> DebugHelper::symbolLines(void* const* frames, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        auto addr = reinterpret_cast<std::uintptr_t>(frames[i]);
        Dl_info info{};
        std::string image = "???", symbol;
        std::uintptr_t offset = 0;
        if (dladdr(frames[i], &info) != 0) {
            image = baseName(info.dli_fname);
            // dladdr can succeed with only the image known; the symbol fields are then null and
            // the image's base address stands in.
            if (info.dli_sname && info.dli_saddr) {
                symbol = demangle(info.dli_sname);
                offset = addr - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
            } else {
                char base[32];
                std::snprintf(base, sizeof base, "0x%lx", static_cast<unsigned long>(
                                                            reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
                symbol = base;
                offset = addr - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
            }
        } else {
            // No image holds this address, so the base is 0 and the offset is the full address;
            // base plus offset still gives the address.
            symbol = "0x0";
            offset = addr;
        }
        char head[96];
        std::snprintf(head, sizeof head, "%-4d%-35s 0x%016lx ", i, image.c_str(), static_cast<unsigned long>(addr));
        lines.push_back(std::string(head) + symbol + " + " + std::to_string(offset));
    }
    return lines;
}

[[gnu::noinline]] std::shared_ptr<StackInfoModel> DebugHelper::fetchStacksInfoWithIndex(std::uint32_t index) {
    auto frames = capture(static_cast<std::size_t>(index) + 1);
    // A stack shallower than asked for yields fewer frames, and this check keeps lines[index]
    // within bounds.
    if (frames.size() <= index) return nullptr;
    auto lines = symbolLines(frames.data(), static_cast<int>(frames.size()));
    return StackInfoModel::modelWithString(lines[index]);
}

// Kept out of line so that its own frame is frame 0, as the caller of capture(). A level of 0
// trims the capture to nothing and so returns nullopt, not an empty list.
[[gnu::noinline]] std::optional<std::vector<std::shared_ptr<StackInfoModel>>> DebugHelper::stacksInfoWithLevel(
    std::uint32_t level) {
    auto frames = capture(level);
    if (frames.empty()) return std::nullopt;
    std::vector<std::shared_ptr<StackInfoModel>> out;
    for (const auto& line : symbolLines(frames.data(), static_cast<int>(frames.size())))
        out.push_back(StackInfoModel::modelWithString(line));
    return out;
}

[[gnu::noinline]] void DebugHelper::printStacks() {
    auto frames = capture(128);
    const std::string bar(50, '=');
    for (int i = 0; i < 3; ++i) logLine(bar);
    logLine("============== Will Print Stacks =================");
    logLine(bar);
    // The lines go into an os::Array so that KRArray::description can render the stack as one
    // text.
    os::Array lines;
    for (auto& l : symbolLines(frames.data(), static_cast<int>(frames.size()))) lines.push_back(l);
    logLine(KRArray::description(lines));
    logLine(bar);
    logLine("============== End Print Stacks =================");
    for (int i = 0; i < 3; ++i) logLine(bar);
}

bool DebugHelper::__forwarding_check() { return KR__forwarding_check(staticClassInfo()); }
