// CDB1Iterate: the conversion of an old database, as the old server's enumeration callback. It
// rebuilds every object record as a descriptor with a default instance, remembers the container
// tree, the parents and the levels by name, then links them (LinkObjects), deletes what no
// container holds (CheckConsistency) and carries the stored attribute values over
// (ConvertAttributes). It lives in ConvertDB's frame; Release never destroys it.
#pragma once

#include "GuidHash.h"

#include "Handle.h"
#include "IDatatypeManager.h"
#include "IGnarlDatabase1.h"

#include <map>
#include <string>
#include <vector>

class CRTS;
class RtsObject;

class CDB1Iterate : public IGnarlObjectIterate
{
public:
    CDB1Iterate(CRTS* runtime, IGnarlDatabase1* oldDatabase) : m_pRuntime(runtime), m_pOldDatabase(oldDatabase) {}
    virtual ~CDB1Iterate() = default;
    CDB1Iterate(const CDB1Iterate&) = delete;
    CDB1Iterate& operator=(const CDB1Iterate&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ++m_dwRefs; }
    ULONG Release() override { return m_dwRefs > 0 ? --m_dwRefs : 0; }
    HRESULT OnRecord(const char* key, DBRecordPos position, DWORD size) override;
    HRESULT OnPass(DWORD) override { return 0; }
    HRESULT OnDone() override { return 0; }

    void LinkObjects();
    void CheckConsistency();
    HRESULT ConvertAttributes(Handle object);
    // Converts count values of type from the old encoding at *src into the new one at *dst and
    // advances both; the bytes written. Neither cursor passes the ends SetBounds gave.
    DWORD ConvertValue(BYTE** dst, BYTE** src, DWORD count, DATATYPEID type);
    void SetBounds(const BYTE* srcEnd, const BYTE* dstEnd)
    {
        m_pSourceEnd = srcEnd;
        m_pDestEnd = dstEnd;
        m_bCutShort = false;
    }

    // Whether a key names an object record (not "#...", "|...", "$..." and no ':').
    static bool IsObjectKey(const char* key);
    // The bytes one value of a type takes in the old encoding; 0 for a type that is not known.
    static DWORD StoredElementSize(DATATYPEID type, DWORD elementSize);

private:
    struct GuidLess
    {
        bool operator()(const GUID& a, const GUID& b) const;
    };
    bool ReadOld(const std::string& key, std::vector<BYTE>* out, bool* found);
    void ConvertObjectAttributes(RtsObject* object, const char* name);
    void LinkLevels();
    bool Fits(const BYTE* cursor, DWORD n, const BYTE* end) const
    {
        return end && cursor <= end && DWORD(end - cursor) >= n;
    }

    CRTS* m_pRuntime;
    IGnarlDatabase1* m_pOldDatabase;
    std::map<GUID, std::vector<std::string>, GuidLess> m_Containers;
    std::map<GUID, std::string, GuidLess> m_Parents;
    std::map<GUID, std::string, GuidLess> m_Levels;
    DWORD m_dwRefs = 0;
    const BYTE* m_pSourceEnd = nullptr;
    const BYTE* m_pDestEnd = nullptr;
    // Set when a value ran into an end: nothing after it is converted.
    bool m_bCutShort = false;
};
