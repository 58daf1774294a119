// The server module's exports: the class factory of the database and its self-registration.
#include "CGnarlDatabase.h"

namespace
{
plat::com::SingleClassServer<CGnarlDatabase> g_server({CLSID_GnarlDatabase, "GnarlDatabase Class", nullptr, nullptr,
                                                       "Apartment", nullptr});
} // namespace

LUDEX_COM_SERVER_EXPORTS(g_server)
