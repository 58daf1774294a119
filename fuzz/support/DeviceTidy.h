// The recording device keeps a record of every call and every texture it made; a fuzz run makes
// millions, so each input's records are dropped after it, and the texture table once nothing in
// it is alive any more (a live texture keeps its handle).
#pragma once

#include "FuzzRts.h"

#include <Pixelwerk.h>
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

// What a program whose loader draws needs: the runtime's stand-in as the runtime, and a recording
// device of size x size pixels as the render device. Made once, at the program's start.
struct DrawingWorld
{
    FuzzRts rts;
    CRecordingDevice device;
};

inline DrawingWorld* MakeDrawingWorld(int size)
{
    auto* world = new DrawingWorld;
    world->rts.SetAsRuntime();
    world->device.OpenForTest(size, size);
    ::RE = &world->device;
    return world;
}

// Tidies the device when an input is done, however its run ends.
class TidyAfterInput
{
public:
    explicit TidyAfterInput(CRecordingDevice& device) : m_device(device) {}
    ~TidyAfterInput() { Tidy(m_device); }
    TidyAfterInput(const TidyAfterInput&) = delete;
    TidyAfterInput& operator=(const TidyAfterInput&) = delete;

private:
    CRecordingDevice& m_device;
};
} // namespace fuzz
