/*
 * Turns the collected registration data into the ordered parameter list that PXSetInfoController
 * posts.
 */
#include "accounts/signin/PXRegisterInfo.h"

#include "accounts/PXOrderedParams.h"

OS_REGISTER(PXRegisterInfo) {}

os::Dictionary PXRegisterInfo::registerParams() const {
  // An unset name still gets its key, with an empty value; head is left out altogether.
  return PXOrderedParams::make({{"number", number},
                                {"code", code},
                                {"checkCode", checkCode},
                                {"pwd", pwd},
                                {"name", name ? os::Value(*name) : os::Value()},
                                {"gender", gender},
                                {"osType", osType},
                                {"channel", channel}});
}
