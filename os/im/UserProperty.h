#pragma once
// Reading an MQTT v5 user property (a name/value pair a message carries beside its
// payload): the message id travels as the property "id". Shared by the client and
// the server side.

#include <mosquitto.h>

#include <string>

namespace os::im {

// The value of the first user property called `name` in `props`; empty when the
// message carries none.
std::string userProperty(const mosquitto_property* props, const std::string& name);

}  // namespace os::im
