// Counts the frames a game shows, from inside its process: loaded before the game's own
// libraries (LD_PRELOAD), it stands in for SDL_GL_SwapWindow, counts each call into an 8-byte
// counter in the file named by LUDEX_FRAME_COUNTER and hands the call on to SDL.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

struct SDL_Window;

namespace
{
using SwapFn = void (*)(SDL_Window*);

std::uint64_t* Counter()
{
    static std::uint64_t* counter = []() -> std::uint64_t*
    {
        const char* path = std::getenv("LUDEX_FRAME_COUNTER");
        const int fd = path ? open(path, O_RDWR) : -1;
        if (fd < 0)
            return nullptr;
        void* map = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return map == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(map);
    }();
    return counter;
}
} // namespace

extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapWindow(SDL_Window* window)
{
    static const auto next = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    if (std::uint64_t* counter = Counter())
        std::atomic_ref<std::uint64_t>(*counter).fetch_add(1, std::memory_order_relaxed);
    if (next)
        next(window);
}
