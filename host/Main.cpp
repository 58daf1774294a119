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
    delete host;
    return code;
}
