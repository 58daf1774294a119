// The program Ludex. The launcher settles the settings (a run without a person, LUDEX_AUTOSTART=1,
// takes its defaults). A developer sets the ones the launcher does not show on the command line:
//   Ludex --set name=value ...     (names: CHostSettings::SetHidden)
#include "CLudex.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The exit status of a command line that is not understood.
constexpr int kUsageError = 64;

int Usage(const char* wrong)
{
    std::fprintf(stderr,
                 "Ludex: '%s' is not understood.\n"
                 "usage: Ludex [--set name=value]...\n"
                 "names: %s\n",
                 wrong, CHostSettings::HiddenNames());
    return kUsageError;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> settings;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--set") != 0 || i + 1 == argc)
            return Usage(argv[i]);
        CHostSettings probe;
        if (!probe.SetHidden(argv[++i]))
            return Usage(argv[i]);
        settings.push_back(argv[i]);
    }
    CLudex* host = new CLudex(nullptr, CHostServices::Platform());
    host->SetDeveloperSettings(std::move(settings));
    if (!host->Init())
    {
        delete host;
        return 0;
    }
    host->StartUp();
    const int code = host->RunMessageLoop();
    // Scripts and CI see a failed start-up in the exit status: the error's code.
    const int error = host->ErrorCode();
    delete host;
    return error != 0 ? error : code;
}
