#pragma once
// Capture of the current call stack, each frame line parsed into its parts, and a
// framed print of the stack to the log.
//
// A frame line reads "<frame number> <image> 0x<address> <symbol> + <offset>", the
// symbol demangled; a frame without a symbol names its image's base address instead.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/model/KRModel.h"
#include "os/core/Value.h"

class StackInfoModel : public KRModel {
    OS_CLASS(StackInfoModel, KRModel)
public:
    std::uint64_t index = 0;   // frame number at the start of the line
    os::Value moduleName;      // the image the frame belongs to
    os::Value address;         // "0x..." text
    os::Value functionName;    // the symbol, without address and offset
    std::uint64_t lineNumber = 0;  // the number ending the line (the offset into the symbol)

    static std::shared_ptr<StackInfoModel> modelWithString(const std::string& line);
    // Each field is the first match of its pattern in the line (nil, or 0, when
    // none); the function name is then cut down to the symbol.
    void updateWithString(const std::string& line);
};

class DebugHelper : public os::Object {
    OS_CLASS(DebugHelper, os::Object)
public:
    // Frame i of a capture of i + 1 frames (0 is this operation, 1 its caller);
    // null when the stack has no frame i.
    static std::shared_ptr<StackInfoModel> fetchStacksInfoWithIndex(std::uint32_t index);
    // Up to n frames, innermost (this operation) first; nothing when none captured.
    static std::optional<std::vector<std::shared_ptr<StackInfoModel>>> stacksInfoWithLevel(std::uint32_t level);
    // Writes the stack (up to 128 frames) between two banners to the log.
    static void printStacks();

    // The frame lines of the given return addresses, numbered from 0.
    static std::vector<std::string> symbolLines(void* const* frames, int count);

    static bool __forwarding_check();
};
