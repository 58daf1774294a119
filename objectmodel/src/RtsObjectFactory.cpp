/*
 * Creates RtsObject instances and describes their class to the runtime through a name, a class
 * GUID, a version and a list of groups. The name lives in a heap buffer of ClassNameSize bytes
 * that the constructor allocates before SetClassName fills it, and that the destructor frees.
 * Serialize passes the version and then two static RtsObject values through one storage and stops
 * at the first failure.
 */
#include "RtsObjectFactory.h"

#include "RtsObject.h"

#include <IClassStorage.h>

#include <cstring>
#include <new>

namespace
{
const char* const s_BaseGroups[] = {"*", nullptr};
}

RtsObjectFactory::RtsObjectFactory(const char* className) : m_pszClassName(new char[ClassNameSize])
{
    SetClassName(className);
}

RtsObjectFactory::~RtsObjectFactory()
{
    delete[] m_pszClassName;
}

void RtsObjectFactory::SetClassName(const char* className)
{
    // strncpy adds no terminator when the name is too long, so the last byte is set by hand. Null
    // becomes an empty name.
    std::strncpy(m_pszClassName, className ? className : "", ClassNameSize - 1);
    m_pszClassName[ClassNameSize - 1] = '\0';
}

int RtsObjectFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version = GetSCOVersion();
    if (!version.Serialize(storage))
        return 0;
    // Save and load share this order, so swapping two steps would make existing data unreadable.
    if (!RtsObject::sm_fRotationStep.Serialize(storage))
        return 0;
    return RtsObject::sm_fStoredFactor.Serialize(storage) ? 1 : 0;
}

RtsObject* RtsObjectFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // With nothrow, a failed allocation gives nullptr instead of an exception.
    return new (std::nothrow) RtsObject(objectGUID, classGUID, descriptor);
}

void RtsObjectFactory::OnAfterInit() {}

_GUID RtsObjectFactory::GetClassGUID()
{
    return CLSID_RtsObject;
}

CSCOVersion RtsObjectFactory::GetSCOVersion()
{
    return CSCOVersion(2);
}

const char* RtsObjectFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_BaseGroups, i);
}

const char* RtsObjectFactory::GroupAt(const char* const* groups, DWORD i)
{
    if (!groups)
        return nullptr;
    // Walks up to the terminator instead of indexing, so a large i cannot run off the array: for
    // {"*", nullptr}, 0 gives "*" and 1 gives nullptr.
    for (DWORD k = 0; groups[k]; ++k)
        if (k == i)
            return groups[k];
    return nullptr;
}
