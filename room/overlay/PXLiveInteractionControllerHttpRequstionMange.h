#pragma once
// PXLiveInteractionControllerHttpRequstionMange — requests of the room overlay made
// through a class operation rather than the overlay itself.

#include <cstdint>
#include <functional>

#include "os/core/Error.h"
#include "os/core/Value.h"

class PXLiveInteractionControllerHttpRequstionMange {
 public:
  // "live.petlive" with the action "loadLivePet" for the live: the elf its anchor
  // carries. `success` gets the reply object; `failed` an error whose domain is the
  // text to show (the reply's "msg" when the server refused). Both run on the main
  // thread.
  static void loadLivePetWithLiveid_successBlock_failedBlock(std::int64_t liveId,
                                                             std::function<void(const os::Dictionary&)> success,
                                                             std::function<void(const os::ErrorRef&)> failed);
};
