#pragma once
// The contribution ranking's command: the ranking screen pages through it, and the
// room overlay asks it for an anchor's income in a live (type 3).

struct PXKernixCommand {
  static constexpr const char* kCommand = "gift.giftTop";
};
