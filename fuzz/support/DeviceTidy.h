// The recording device keeps a record of every call and every texture it made; a fuzz run makes
// millions, so each input's records are dropped after it, and the texture table once nothing in
// it is alive any more (a live texture keeps its handle).
#pragma once

#include <RecordingDevice.h>

#include <algorithm>

namespace fuzz
{
inline void Tidy(CRecordingDevice& device)
{
    device.calls.clear();
    device.draws.clear();
    device.texts.clear();
    if (std::all_of(device.textures.begin(), device.textures.end(),
                    [](const CRecordingDevice::CTexture& t) { return t.refs == 0; }))
        device.textures.clear();
}
} // namespace fuzz
