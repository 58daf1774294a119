// The server module's exports: the class factory of the old-format database and its
// self-registration.
#include "CGnarlDatabase1.h"

namespace
{
plat::com::SingleClassServer<CGnarlDatabase1> g_server({CLSID_GnarlDatabase1, "GnarlDatabase1 Class", nullptr, nullptr,
                                                        "Apartment", nullptr});
} // namespace

LUDEX_COM_SERVER_EXPORTS(g_server)
