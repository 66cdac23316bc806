/*
 * Registers the title-and-detail record with the object runtime, without listing properties.
 */
#include "accounts/profile/PXEdModel.h"

OS_REGISTER(PXEdModel) {}
