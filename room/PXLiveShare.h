#pragma once
// Sharing a live room to the target chosen on the share sheet: the same texts, link
// and anchor picture whichever of the room's screens shares it.

#include <cstdint>
#include <string>

#include "app/share/PXShareManager.h"

// Hands the room's share content to target `code` of the share sheet and keeps the
// content as the share manager's current one, for the target's answer.
void PXShareLiveRoomTo(std::int32_t code, const ShareContentRef& content, const std::string& anchorPicture);
