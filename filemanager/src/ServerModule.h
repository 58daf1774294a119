// The module's count of live objects and locks, shared by every coclass of the server.
#pragma once

#include "plat/Com.h"

namespace aktenhof
{
plat::com::ServerModule& Server();
}
