// ISCO_RtsObject (interface id 0): the object itself, which every SCO answers. The 29 operations
// (Serialize first) are the start of every object's primary table.
#pragma once

#include "CoordSystem.h"
#include "Handle.h"
#include "ISCO_Unknown.h"
#include "ISerialize.h"
#include "Interfaces.h"
#include "RunPriority.h"

class ISCO_RtsObject : public ISerialize, public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_RtsObject;

    virtual void Activate(Handle activator, DWORD value) = 0;
    virtual void Deactivate(Handle deactivator, DWORD value) = 0;
    // The delay in milliseconds until the next Run; 0 runs again in the next frame.
    virtual DWORD Run(DWORD now) = 0;
    virtual void AfterLoad() = 0;
    virtual void BeforeSave() = 0;
    virtual void AfterSave() = 0;
    virtual void Move(float dx, float dy, float dz) = 0;
    // In steps of the class-wide rotation step: about z from the left, then x and z from the right.
    virtual void Rotate(float a, float b, float c) = 0;
    // Stores GetName() as a const char* into out; false when out is NULL.
    virtual bool GetObjectName(void* out) = 0;
    // The object's name in the runtime's name table; NULL when unnamed.
    virtual const char* GetName() = 0;
    virtual void SetPos(const _CCoordSystem<float>& pos) = 0;
    virtual _CCoordSystem<float>* GetPos() = 0;
    virtual bool IsPosValid() = 0;
    virtual bool IsLoading() = 0;
    virtual void OnBeforeDelete() = 0;
    // Asked when the stay-awake time is over: 0 lets the object fall asleep, otherwise the delay
    // until it is asked again.
    virtual DWORD OnFallAsleep() = 0;
    // The delay to the first fall-asleep check when the object enters the run list.
    virtual DWORD OnWakeUp() = 0;
    virtual bool OnCopyObject(Handle& target) = 0;
    virtual eRUNPRIORITY GetRunPriority() = 0;
    virtual Handle GetLevel() = 0;
    virtual Handle FindLevel() = 0;
    virtual void SetLevel(Handle level) = 0;
    virtual Handle GetHandle() = 0;
    virtual void EnableFeedback() = 0;
    virtual void DisableFeedback() = 0;
    virtual int IsFeedbackEnabled() = 0;
    virtual int Reserved28() = 0;
    virtual int Reserved29() = 0;

protected:
    ~ISCO_RtsObject() = default;
};
