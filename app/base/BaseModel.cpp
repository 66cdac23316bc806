/*
 * Registers BaseModel with the object runtime, exposing no methods by name.
 */
#include "app/base/BaseModel.h"

OS_REGISTER(BaseModel) {}
