// CSCOInterfacePtr<T>: holds one interface of another object, obtained by id from a Handle, and
// gives the reference back when it goes. T names its id as T::InterfaceId. Empty (NULL) when the
// handle is null, unknown, deleted or the object does not offer T: test before use.
#pragma once

#include "Handle.h"

template <typename T> class CSCOInterfacePtr
{
public:
    CSCOInterfacePtr() : m_p(nullptr) {}
    explicit CSCOInterfacePtr(Handle object) : m_p(nullptr)
    {
        void* part = nullptr;
        if (object.QueryInterface(T::InterfaceId, &part))
            m_p = static_cast<T*>(part);
    }
    CSCOInterfacePtr(const CSCOInterfacePtr& other) : m_p(nullptr) { CopyFrom(other); }
    CSCOInterfacePtr& operator=(const CSCOInterfacePtr& other)
    {
        // Releasing first would empty a holder assigned to itself.
        if (this != &other)
        {
            Release();
            CopyFrom(other);
        }
        return *this;
    }
    ~CSCOInterfacePtr() { Release(); }

    void Release()
    {
        if (m_p)
        {
            T* p = m_p;
            m_p = nullptr;
            p->ReleaseInterface();
        }
    }

    // Lets go of the interface without giving the reference back: for an owner that is destroyed
    // when its partner may already be gone (a closing database destroys its objects one by one).
    void Forget() { m_p = nullptr; }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    operator T*() const { return m_p; }

private:
    void CopyFrom(const CSCOInterfacePtr& other)
    {
        void* part = nullptr;
        if (other.m_p && other.m_p->QueryInterface(T::InterfaceId, &part))
            m_p = static_cast<T*>(part);
    }

    T* m_p;
};

// The name of the object behind a handle; "unknown" when there is no such object or it has no
// name, so the result can always be printed. The text belongs to the runtime's name table.
// Inside an SCO class the member RtsObject::GetObjectName hides it: call ::GetObjectName.
const char* GetObjectName(Handle object);
