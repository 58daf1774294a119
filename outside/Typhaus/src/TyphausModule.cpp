// The module's exports: one datatype manager and its base-script compiler for the process, over
// one type table. Nothing releases them; they live until the module unloads.
#include "CDatatypeCompiler.h"
#include "CDatatypeManager.h"

#include "plat/Export.h"

namespace
{
CTypeTable& Table()
{
    static CTypeTable table;
    return table;
}
} // namespace

LUDEX_EXPORT_C IDatatypeManager* GetIDatatypeManager()
{
    static CDatatypeManager manager(Table());
    return &manager;
}

LUDEX_EXPORT_C IDatatypeCompiler* GetIDatatypeCompiler()
{
    static CDatatypeCompiler compiler(Table());
    return &compiler;
}
