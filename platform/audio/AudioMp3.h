// The MP3 stream decoder of the audio layer.
#pragma once

#include "AudioInternal.h"

namespace plat::audio
{
// A decoder over a file opened through the file callbacks; null when the data does not decode.
std::unique_ptr<StreamDecoder> OpenMp3Stream(std::uintptr_t file);
} // namespace plat::audio
