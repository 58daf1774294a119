/*
 * Supplies the factory that makes SCORoot objects and hands out the runtime's two own factories as
 * a NULL-ended list, built once on the first call and shared by every caller.
 */
#include "SCORoot.h"

#include <new>

SCORootFactory::SCORootFactory() : RtsObjectFactory("SCORoot") {}

RtsObject* SCORootFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) SCORoot(objectGUID, classGUID, descriptor);
}

const char* SCORootFactory::GetSCOGroup(DWORD i)
{
    static const char* const groups[] = {"*", nullptr};
    return GroupAt(groups, i);
}

RtsObjectFactory** CorvaneOwnFactories()
{
    static RtsObjectFactory s_RtsObjectFactory;
    static SCORootFactory s_RootFactory;
    static RtsObjectFactory* s_Factories[] = {&s_RtsObjectFactory, &s_RootFactory, nullptr};
    return s_Factories;
}
