#include "CCollSys.h"

namespace CollSys
{

bool CCollSys::ProcessCollisions()
{
    ++m_frameNumber;
    return false;
}

} // namespace CollSys
