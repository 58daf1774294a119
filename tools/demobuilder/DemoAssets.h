// The demo's generated assets: the sky's textures, the billboard's and the sparks' images and
// the looping hum, made from code so that the demo carries no image or sound from elsewhere.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace demoassets
{
// Each asset as its path inside the compound file and its bytes.
std::vector<std::pair<std::string, std::string>> Generate();
} // namespace demoassets
