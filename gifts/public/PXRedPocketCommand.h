#pragma once
// PXRedPocketCommand — the parameters of the red-pocket command "live.packet", one
// builder per operation ("type"), and the strict readings of what reaches the room
// from outside (amounts typed by the user, red-pocket ids carried by room messages).
//
//   type 1  the room's dispatch terms          {"type", "liveId"}
//   type 2  send a red pocket                  {"liveId", "type", "uid", "jewel", "packetType": 0}
//   type 3  the state of one red pocket        {"type", "uid", "packetId", "liveId"}
//   type 3  one page of its grab records       ... and "currPage" (from 1)
//   type 4  grab it                            {"type", "uid", "packetId", "liveId"}
//   type 5  the red pockets open in the room   {"type", "liveId", "uid"}
//
// "type", "packetType" and "currPage" are numbers; "liveId", "uid", "packetId" and
// "jewel" are texts (ids and amounts in decimal, or as the room or the panel carried
// them).

#include <cstdint>
#include <optional>
#include <string>

#include "os/core/Value.h"

struct PXRedPocketCommand {
  static constexpr const char* kCommand = "live.packet";

  static os::Dictionary termsParams(std::int64_t liveId);
  static os::Dictionary sendParams(std::int64_t liveId, const std::string& uid, std::int32_t jewel);
  // The amount as the panel shows it.
  static os::Dictionary sendParams(std::int64_t liveId, const std::string& uid, const std::string& jewel);
  static os::Dictionary stateParams(const std::string& uid, std::int32_t packetId, std::int64_t liveId);
  // The id as a chat notice carries it.
  static os::Dictionary stateParams(const std::string& uid, const std::string& packetId, std::int64_t liveId);
  static os::Dictionary recordsParams(const std::string& uid, std::int32_t packetId, std::int64_t liveId,
                                      std::int32_t page);
  static os::Dictionary grabParams(const std::string& uid, std::int32_t packetId, std::int64_t liveId);
  static os::Dictionary listParams(std::int64_t liveId, const std::string& uid);

  // A red pocket's id as a room message or a chat notice carries it: decimal digits
  // only, at most what a signed 32-bit id holds; anything else is no id.
  static std::optional<std::int32_t> pocketIdFromText(const std::string& text);
  // The amount typed into the dispatch panel: its digits as a number when the text is
  // digits only (and fits), else 0 (which no minimum lets through).
  static std::int32_t amountFromText(const std::string& text);
};
