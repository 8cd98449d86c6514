#pragma once
// The bus message by which an output's volume change reaches the device.

#include <gst/gst.h>

namespace sollumo::media {

bool isVolumeMessage(GstMessage* message);

} // namespace sollumo::media
