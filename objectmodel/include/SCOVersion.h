// CSCOVersion: the version number a persistent class writes first (4 bytes raw).
#pragma once

#include "ISerialize.h"

class CSCOVersion : public ISerialize
{
public:
    CSCOVersion() : m_iVersion(1) {}
    CSCOVersion(int version) : m_iVersion(version) {}
    CSCOVersion(const CSCOVersion& other) = default;
    CSCOVersion& operator=(const CSCOVersion& other) = default;

    int GetVersion() const { return m_iVersion; }

    // Reading takes whatever version is stored.
    int Serialize(IClassStorage* storage) override;

private:
    int m_iVersion;
};
