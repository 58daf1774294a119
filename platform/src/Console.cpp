#include "plat/Console.h"

#include "plat/Path.h"

#include <mutex>

namespace plat
{
std::FILE* ConsoleOutput()
{
    static std::once_flag opened;
    static std::FILE* file = nullptr;
    std::call_once(opened,
                   []
                   {
                       file = std::fopen(Path::Join(Path::CurrentFolder(), kConsoleFileName).c_str(), "w");
                       if (!file)
                           file = std::fopen("/dev/null", "w");
                       // As a console shows each line when it is written, so does the file.
                       if (file)
                           std::setvbuf(file, nullptr, _IOLBF, 0);
                   });
    return file;
}
} // namespace plat
