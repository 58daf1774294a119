// One collision system per runtime: the scenes, the registered objects and the frame loop.
#pragma once

namespace CollSys
{

class CCollSys
{
public:
    CCollSys() = default;
    CCollSys(const CCollSys&) = delete;
    CCollSys& operator=(const CCollSys&) = delete;
    ~CCollSys() = default;

    // One frame of collision processing; true when at least one contact was reported.
    bool ProcessCollisions();

private:
    unsigned m_frameNumber = 0;
};

} // namespace CollSys
