#pragma once
// The engine on GStreamer: a Pipeline and the transport calls the device makes
// on it. Built into the module libsollumo-gstreamer.so for the player, and
// linked directly into test programs and benchmarks.

#include "engine.h"

#include <string>

namespace sollumo::media {

// A new engine with its playbin (GStreamer is initialised on the first), or
// nullptr with the back end's text in failure. Never throws.
Engine* createGstEngine(std::string& failure) noexcept;

} // namespace sollumo::media
