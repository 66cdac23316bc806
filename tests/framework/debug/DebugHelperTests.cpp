/*
 * Checks how a line of a stack trace is split into its parts, and how the running thread's own
 * stack is captured and printed. The capture tests use the real stack of the test process, so they
 * compare only what holds in each run: indexes, module names, the form of an address and the fixed
 * banner.
 */
#include "framework/debug/DebugHelper.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/text/KRString.h"

TEST(StackInfoModel, ParsesAFrameLine) {
    auto m = StackInfoModel::modelWithString(
        "3   framework_tests                     0x000055d0c0a1b2c3 DebugHelper::printStacks() + 52");
    // The leading number, module, address, symbol and the number after the plus sign each fill one
    // field.
    EXPECT_EQ(m->index, 3u);
    EXPECT_EQ(m->moduleName.str(), "framework_tests");
    EXPECT_EQ(m->address.str(), "0x000055d0c0a1b2c3");
    EXPECT_EQ(m->functionName.str(), "DebugHelper::printStacks()");
    EXPECT_EQ(m->lineNumber, 52u);
}

TEST(StackInfoModel, LineWithoutAnAddress) {
    auto m = StackInfoModel::modelWithString("12  libfoo.so  frame_without_address");
    EXPECT_EQ(m->index, 12u);
    EXPECT_EQ(m->moduleName.str(), "libfoo.so");
    // Without an address nothing after the module is taken: the function stays nil and the number
    // 0.
    EXPECT_TRUE(m->address.isNil());
    EXPECT_TRUE(m->functionName.isNil());
    EXPECT_EQ(m->lineNumber, 0u);
}

TEST(DebugHelper, CapturesTheCallingThreadsStack) {
    auto self = DebugHelper::fetchStacksInfoWithIndex(0);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->index, 0u);
    // Frame 0 is the operation itself, in this executable (not a sanitizer's wrapper).
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").filename();
    // The same pattern is applied to the executable's name, as it may match only part of a name,
    // for instance up to a hyphen.
    EXPECT_EQ(self->moduleName.str(), KRString::regexpFirstMatch(exe, "[_A-Za-z\\?][\\?\\w\\.]+"));
    EXPECT_TRUE(KRString::regexpCheck(self->address.str(), "^0x[0-9a-f]{16}$"));
    EXPECT_TRUE(DebugHelper::fetchStacksInfoWithIndex(1));
    // An index deeper than the stack gives null instead of the last frame.
    EXPECT_FALSE(DebugHelper::fetchStacksInfoWithIndex(100000));

    auto frames = DebugHelper::stacksInfoWithLevel(4);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 4u);
    for (std::size_t i = 0; i < frames->size(); ++i) EXPECT_EQ((*frames)[i]->index, i);
    // Asking for no frames gives no list at all, not an empty one.
    EXPECT_EQ(DebugHelper::stacksInfoWithLevel(0), std::nullopt);

    // Frames in shared libraries carry their image and symbol.
    auto all = DebugHelper::stacksInfoWithLevel(128);
    ASSERT_TRUE(all);
    bool libc = false;
    // Tests for a prefix, so a version suffix after the library's name does not matter.
    for (const auto& f : *all) libc = libc || f->moduleName.str().rfind("libc", 0) == 0;
    EXPECT_TRUE(libc);
}

TEST(DebugHelper, PrintStacksFramesTheStack) {
    testing::internal::CaptureStderr();
    DebugHelper::printStacks();
    std::string out = testing::internal::GetCapturedStderr();
    const std::string bar(50, '=');
    std::string head = bar + "\n" + bar + "\n" + bar + "\n============== Will Print Stacks =================\n" + bar + "\n(\n    \"0   ";
    EXPECT_EQ(out.rfind(head, 0), 0u) << out.substr(0, 400);
    std::string tail = ")\n" + bar + "\n============== End Print Stacks =================\n" + bar + "\n" + bar + "\n" + bar + "\n";
    // Guards the subtraction below, which would wrap around if the output were shorter than the
    // tail.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}
