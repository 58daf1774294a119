// The few places where the runtime reaches into an object's own state: its interface reference
// count, its loading flag and its descriptor, and a factory's class name. Kept in one header so
// the rest of the runtime uses only the objects' virtual operations.
#pragma once

#include "CSCODescriptor.h"

#include "RtsObject.h"
#include "RtsObjectFactory.h"

inline DWORD ObjectRefCount(const RtsObject* object)
{
    return object->GetRefCount();
}
inline void ObjectAddRef(RtsObject* object)
{
    object->AddRefCount();
}
// The count after the release; it never goes below 0.
inline DWORD ObjectDropRef(RtsObject* object)
{
    return object->ReleaseRefCount();
}
inline void ObjectSetLoading(RtsObject* object, bool loading)
{
    object->SetLoading(loading);
}
// The runtime's descriptor of one of its own objects.
inline CSCODescriptor* ObjectDescriptor(const RtsObject* object)
{
    return static_cast<CSCODescriptor*>(object->GetDescriptor());
}
inline const char* FactoryClassName(const RtsObjectFactory* factory)
{
    return factory->m_pszClassName;
}
