#pragma once
// Where the media device gets its engine from.
//
// The player loads the GStreamer module on the first Open, from the folder of
// its own executable (the build tree puts the module there) or from the
// installed place, found relative to the executable so that a moved install
// tree keeps working. No other folder is searched, neither the library path
// nor the current directory. Once loaded, the module stays for the life of
// the process: GStreamer cannot be unloaded.
//
// Test programs and benchmarks link the engine into themselves instead (see
// linked_engine.cpp); a linked engine is used when there is one.

#include "engine.h"

#include <memory>

namespace sollumo::media {

// A new engine with its playbin. Throws EMCIDeviceError with the loader's or
// the back end's text.
std::unique_ptr<Engine> createEngine();

// Makes createEngine use factory and never load the module.
void useLinkedEngine(CreateEngineFunction factory);

} // namespace sollumo::media
