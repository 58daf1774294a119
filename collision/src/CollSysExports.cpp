#include "CollSys.h"

#include "CCollSys.h"

#include <new>

using CollSys::CCollSys;

CCollSys* NewCollSys()
{
    return new (std::nothrow) CCollSys();
}

void DeleteCollSys(CCollSys* sys)
{
    delete sys;
}

bool CollSysProcessCollisions(CCollSys* sys)
{
    if (!sys)
        return false;
    return sys->ProcessCollisions();
}
