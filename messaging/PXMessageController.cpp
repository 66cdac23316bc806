/*
 * Registers the conversation-list class, whose definition is entirely in the header.
 */
#include "messaging/PXMessageController.h"

OS_REGISTER(PXMessageController) {}
