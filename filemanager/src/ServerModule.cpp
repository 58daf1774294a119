/*
 * Creates the one module object at the first call, thread-safely, and returns it ever after.
 */
#include "ServerModule.h"

namespace aktenhof
{
plat::com::ServerModule& Server()
{
    static plat::com::ServerModule module;
    return module;
}
} // namespace aktenhof
