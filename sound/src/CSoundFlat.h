// The unplaced kinds (2D samples and streams): a pan instead of a position.
#pragma once

#include "CSoundTyped.h"

// Shares handle renewal and pan storage among the unplaced kinds, with the library calls supplied
// by Traits. Loop, volume and pan outlive the handle: Suspend frees it, Restore acquires another
// and ApplyStored sends them again.
template <typename Traits> class CSoundFlat : public CSoundTyped<Traits>
{
    using Base = CSoundTyped<Traits>;

public:
    CSoundFlat(IMFile* file, const char* name, bool detail, int channel, float volume)
        : Base(file, name, detail, channel, volume)
    {
    }

    bool Suspend() override
    {
        // The base depends on a template parameter, so its members are found only through this->
        // or a qualified name.
        this->FreeHandle();
        return true;
    }

    bool Restore() override
    {
        // A handle that is still live stays in use, with nothing sent again.
        if (this->GetStatus() & SOUNDSTATUS_LOADED)
            return true;
        this->m_pHandle = Traits::Acquire(this->m_pFile, this->m_Name.c_str(), this->m_bDetail);
        if (!this->m_pHandle)
            return false;
        ApplyStored();
        return true;
    }

    // Stored unclamped; the library gets it clamped to -1..1.
    bool SetPan(float pan) override
    {
        m_fPan = pan;
        if (this->m_pHandle)
            Traits::SetPan(this->m_pHandle, LibraryPan(pan));
        return true;
    }

    bool GetPan(float* pan) override
    {
        if (pan)
            *pan = m_fPan;
        return true;
    }

    // Placement does not apply here, and false tells the caller so.
    bool SetPosition(const _CCoordSystem<float>*, const CRETransform*) override { return false; }
    bool GetPosition(_CCoordSystem<float>*) override { return false; }
    bool SetListener(const CRETransform*) override { return false; }
    bool SetMinMaxDistance(float, float) override { return false; }
    bool GetMinMaxDistance(float*, float*) override { return false; }
    bool IsNear() override { return true; }

protected:
    // A new handle takes the values the caller set.
    void ApplyStored()
    {
        this->m_dwStatus |= SOUNDSTATUS_LOADED;
        // Stores the bit it already has; the point is to pass it to the new handle.
        this->SetLoop((this->m_dwStatus & SOUNDSTATUS_LOOP) != 0);
        this->SetVolume(this->m_fVolume);
        SetPan(m_fPan);
    }

private:
    float m_fPan = 0.0f;
};
