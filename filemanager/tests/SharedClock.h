// A manual clock that any thread may read: Sleep only advances it, so the file manager's
// start-up pause takes no time in tests.
#pragma once

#include "plat/Clock.h"

#include <atomic>
#include <cstdint>

namespace aktenhof::test
{
class SharedClock : public plat::ClockSource
{
public:
    DWORD Milliseconds() override { return static_cast<DWORD>(m_us.load() / 1000); }
    std::uint64_t Microseconds() override { return m_us.load(); }
    void Sleep(DWORD ms) override { Advance(ms); }
    void Advance(DWORD ms) { m_us.fetch_add(static_cast<std::uint64_t>(ms) * 1000); }

private:
    std::atomic<std::uint64_t> m_us{1000000};
};
} // namespace aktenhof::test
