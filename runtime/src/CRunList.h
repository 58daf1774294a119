// CRunList: the awake objects in ascending run priority, walked once per frame. Stored with the
// database by IRTS::Stop as version 1, the game time, the count and the objects' GUIDs.
#pragma once

#include "ISerialize.h"

#include <list>

class CRTS;
class CSCODescriptor;

class CRunList : public std::list<CSCODescriptor*>, public ISerialize
{
public:
    explicit CRunList(CRTS* runtime) : m_pRTS(runtime) {}
    virtual ~CRunList() = default;
    CRunList(const CRunList&) = delete;
    CRunList& operator=(const CRunList&) = delete;

    // Loading restores the game time and enters every listed object that still exists (which
    // loads it); the entries present before are dropped without giving their references back.
    int Serialize(IClassStorage* storage) override;
    // Drops the entries only: no references are given back and no run times reset.
    void ClearEntries();

private:
    CRTS* m_pRTS;
};
