// The one entry point of libsollumo-gstreamer.so; everything else in the
// module is hidden.

#include "gst_engine.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) sollumo::media::Engine* sollumo_create_engine(std::string& failure)
{
    return sollumo::media::createGstEngine(failure);
}

// The loader and the module must agree on the factory's type.
static_assert(std::is_same_v<decltype(&sollumo_create_engine), sollumo::media::CreateEngineFunction>);
