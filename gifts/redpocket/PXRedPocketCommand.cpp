/*
 * Builds the parameter dictionaries for the red pocket requests and turns decimal text into ids
 * and amounts. The type entry tells the requests apart: 1 for terms, 2 for sending, 3 for state
 * and records, 4 for grabbing and 5 for the list. Live ids go out as decimal text, and the integer
 * overloads convert their number and pass on to the text ones.
 */
#include "gifts/public/PXRedPocketCommand.h"

#include <limits>

namespace {
// Accepts digits only, with no sign, space or separator. The limit of ten digits keeps the sum
// well inside 64 bits, so the range check sees the true value: 2147483647 passes, 2147483648 gives
// nullopt.
std::optional<std::int32_t> strictDecimal(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}
}  // namespace

os::Dictionary PXRedPocketCommand::termsParams(std::int64_t liveId) {
  return os::Dictionary{{"type", 1}, {"liveId", std::to_string(liveId)}};
}

os::Dictionary PXRedPocketCommand::sendParams(std::int64_t liveId, const std::string& uid, std::int32_t jewel) {
  return sendParams(liveId, uid, std::to_string(jewel));
}

os::Dictionary PXRedPocketCommand::sendParams(std::int64_t liveId, const std::string& uid, const std::string& jewel) {
  return os::Dictionary{{"liveId", std::to_string(liveId)}, {"type", 2}, {"uid", uid}, {"jewel", jewel}, {"packetType", 0}};
}

os::Dictionary PXRedPocketCommand::stateParams(const std::string& uid, std::int32_t packetId, std::int64_t liveId) {
  return stateParams(uid, std::to_string(packetId), liveId);
}

os::Dictionary PXRedPocketCommand::stateParams(const std::string& uid, const std::string& packetId,
                                               std::int64_t liveId) {
  return os::Dictionary{{"type", 3}, {"uid", uid}, {"packetId", packetId}, {"liveId", std::to_string(liveId)}};
}

os::Dictionary PXRedPocketCommand::recordsParams(const std::string& uid, std::int32_t packetId, std::int64_t liveId,
                                                 std::int32_t page) {
  // The same request as for state, type 3 included; the added page number is the only difference.
  os::Dictionary d = stateParams(uid, packetId, liveId);
  d.set("currPage", page);
  return d;
}

os::Dictionary PXRedPocketCommand::grabParams(const std::string& uid, std::int32_t packetId, std::int64_t liveId) {
  return os::Dictionary{
      {"type", 4}, {"uid", uid}, {"packetId", std::to_string(packetId)}, {"liveId", std::to_string(liveId)}};
}

os::Dictionary PXRedPocketCommand::listParams(std::int64_t liveId, const std::string& uid) {
  return os::Dictionary{{"type", 5}, {"liveId", std::to_string(liveId)}, {"uid", uid}};
}

std::optional<std::int32_t> PXRedPocketCommand::pocketIdFromText(const std::string& text) {
  return strictDecimal(text);
}

// Invalid text and a plain 0 both give 0, whereas pocketIdFromText keeps the two apart.
std::int32_t PXRedPocketCommand::amountFromText(const std::string& text) { return strictDecimal(text).value_or(0); }
