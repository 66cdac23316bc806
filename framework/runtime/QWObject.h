#pragma once
// Attachable slots on any object: one free object, named event callbacks, named
// receivers fed with an object, and a row height. They live exactly as long as the
// object; callbacks and receivers of one object are used from one thread.
// Also: background work with a completion on the main thread.

#include <functional>
#include <string>

#include "os/core/Object.h"

inline constexpr const char* kQWDefaultEventHandler = "qwDefaultEventHandler";
inline constexpr const char* kQWSingleObjectIdentifier = "QWObjectSingleObjectDictionary";

// Runs `work` on the global queue; when it returns, `completion` runs on the main
// thread. Both are required and kept alive until they have run.
void perform_withCompletionHandler(std::function<void()> work, std::function<void()> completion);

void setQWObject(os::Object& obj, const os::Value& value);
os::Value getQWObject(const os::Object& obj);

void handlerEventWithBlock_withIdentifier(os::Object& obj, const os::Value& block, const std::string& identifier);
os::Value blockForEventWithIdentifier(const os::Object& obj, const std::string& identifier);
void handlerDefaultEventWithBlock(os::Object& obj, const os::Value& block);
os::Value blockForDefaultEvent(const os::Object& obj);

void receiveObject_withIdentifier(os::Object& obj, std::function<void(const os::Value&)> receiver, const std::string& identifier);
void sendObject_withIdentifier(os::Object& obj, const os::Value& value, const std::string& identifier);
void receiveObject(os::Object& obj, std::function<void(const os::Value&)> receiver);
void sendObject(os::Object& obj, const os::Value& value);

void setQWRowHeight(os::Object& obj, float height);
float qwRowHeight(const os::Object& obj);  // -1 when never set
