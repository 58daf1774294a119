// The program Ludex. It reads no command line: the launcher settles the settings (a run without
// a person, LUDEX_AUTOSTART=1, takes its defaults).
#include "CLudex.h"

int main()
{
    CLudex* host = new CLudex(nullptr, CHostServices::Platform());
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
