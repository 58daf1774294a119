// The searches of the tree take short cuts (segments clipped to boxes, walks that stop at the
// first triangle, sweeps remembered between passes) that must never change what they find.
// With plain walks set they search node by node as the walks were first written, so that
// tests can run the same scene both ways and compare.
#pragma once

namespace CollSys::Detail
{
inline bool g_plainWalks = false;
} // namespace CollSys::Detail
