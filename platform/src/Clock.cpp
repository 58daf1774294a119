#include "plat/Clock.h"

#include <atomic>
#include <ctime>

namespace plat
{
namespace
{
class SystemClock : public ClockSource
{
public:
    DWORD Milliseconds() override { return static_cast<DWORD>(Microseconds() / 1000); }
    std::uint64_t Microseconds() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
    }
    void Sleep(DWORD ms) override
    {
        timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0)
        {
        }
    }
};

SystemClock g_systemClock;
std::atomic<ClockSource*> g_source{&g_systemClock};
} // namespace

DWORD Clock::Milliseconds() { return g_source.load()->Milliseconds(); }
std::uint64_t Clock::PerformanceCounter() { return g_source.load()->Microseconds(); }
void Clock::Sleep(DWORD ms) { g_source.load()->Sleep(ms); }
void Clock::SetSource(ClockSource* source) { g_source.store(source ? source : &g_systemClock); }
ClockSource* Clock::Source() { return g_source.load(); }
} // namespace plat
