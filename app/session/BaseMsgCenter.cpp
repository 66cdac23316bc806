/*
 * Delivers a message under its type, then recursively under each child type; msgRecvTree must hold
 * no cycle, or the recursion would not end.
 */
#include "app/session/BaseMsgCenter.h"

OS_REGISTER(BaseMsgCenter) {}

void BaseMsgCenter::sendMessage_message(const os::Value& type, const os::Value& param) {
  dispatchMessageAsync_userParam(type, param);
  os::Value children = msgRecvTree.get(type);
  if (!children.isArray()) return;
  for (const os::Value& child : children.array()) sendMessage_message(child, param);
}
