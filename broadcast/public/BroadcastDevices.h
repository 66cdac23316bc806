#pragma once
// What the app's start and its tab bar ask of the broadcasting area's devices.

#include <string>

namespace broadcast {

// The camera and microphone a broadcast's capture opens (the app's settings choose
// them; "synthetic" unless set).
void setCaptureDevices(const std::string& camera, const std::string& microphone);
// The host whose reachability the push engine watches.
std::string reachabilityProbeHost();
// Frees the shared audio session for a broadcast: false when another application
// holds it (then no broadcast starts).
bool devicePrepared();

}  // namespace broadcast
