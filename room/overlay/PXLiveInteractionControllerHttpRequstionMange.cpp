/*
 * Posts one request for a live and sorts its reply into one of two callbacks, either of which may
 * be empty.
 */
#include "room/overlay/PXLiveInteractionControllerHttpRequstionMange.h"

#include "app/net/Api.h"

void PXLiveInteractionControllerHttpRequstionMange::loadLivePetWithLiveid_successBlock_failedBlock(
    std::int64_t liveId, std::function<void(const os::Dictionary&)> success,
    std::function<void(const os::ErrorRef&)> failed) {
  api::post("live.petlive", os::Dictionary{{"action", "loadLivePet"}, {"lid", liveId}},
            [success, failed](const api::Reply& r) {
              if (r.failed()) {
                // A failure that carries no error gets a made one, so the callback can read its
                // domain.
                if (failed) failed(r.error ? r.error : os::makeError(""));
                return;
              }
              if (!r.state) {
                if (failed) failed(os::makeError(r.msg));
                return;
              }
              if (success) success(r.dict);
            });
}
