// CDataHolder: a typed script value. A cell either owns its memory or is attached to memory
// that belongs to something else (a variable's cell, an element or member of a record, a
// caller's buffer); the selections narrow an attached cell without copying. Types, sizes and
// record members come from the datatype manager.
#pragma once

#include <IDatatypeManager.h>
#include <plat/WinTypes.h>

#include <cstdint>
#include <cstring>

class CCompiler;

class CDataHolder
{
public:
    // The largest value a cell takes (a count times an element size beyond it is refused).
    static constexpr DWORD MaxByteSize = 64u * 1024u * 1024u;

    // Cells are made and dropped for every operand of every expression a script runs, so the
    // everyday operations are defined here, where the callers can inline them.
    CDataHolder(CCompiler* compiler, IDatatypeManager* manager) : m_pManager(manager), m_pCompiler(compiler) {}
    // Without a manager: the creator sets it before the cell is used.
    explicit CDataHolder(CCompiler* compiler) : m_pManager(nullptr), m_pCompiler(compiler) {}
    CDataHolder(const CDataHolder&) = delete;
    CDataHolder& operator=(const CDataHolder&) = delete;
    virtual ~CDataHolder() { FreeOwned(); }

    // Frees owned data and ends an attachment; type, sizes and count stay.
    void Clear()
    {
        FreeOwned();
        m_pDataAddress = nullptr;
        m_bAttached = 0;
        m_dwAttachedRoom = 0;
        m_iInterfaceType = -1;
    }
    // count elements of the type, copied from init or zeroed. An attached cell writes into the
    // memory it is attached to, and refuses a value larger than that memory.
    bool SetType(DATATYPEID type, DWORD count, const void* init);
    // The same with the type's element size and float flag given by a caller that looked them
    // up before (a bound call knows its result type): no question to the datatype manager.
    bool SetKnownType(DATATYPEID type, DWORD elementSize, bool isFloat, DWORD count, const void* init)
    {
        // The usual case, a single value of at most 4 bytes in a cell of its own (zeroed up to 4
        // bytes as the general path does), without the general path.
        if (count == 1 && elementSize >= 1 && elementSize <= 4 && !m_bAttached)
        {
            FreeOwned();
            const std::uint32_t zero = 0;
            if (init && elementSize == 4)
                std::memcpy(m_inline, init, 4);
            else
            {
                std::memcpy(m_inline, &zero, sizeof zero);
                if (init)
                    CopyFirstBytes(m_inline, init, elementSize);
            }
            m_pData = m_pDataAddress = m_inline;
            m_type = type;
            m_dwElementSize = m_dwByteSize = elementSize;
            m_dwCount = 1;
            m_bFloat = isFloat ? 1 : 0;
            return true;
        }
        return Retype(type, true, elementSize, isFloat, count, init);
    }
    // Clear, then SetKnownType of one zeroed value of 1 to 4 bytes: the cell ends as those two
    // leave it, in one pass.
    void ClearToSmall(DATATYPEID type, DWORD elementSize, bool isFloat)
    {
        FreeOwned();
        m_bAttached = 0;
        m_dwAttachedRoom = 0;
        m_iInterfaceType = -1;
        const std::uint32_t zero = 0;
        std::memcpy(m_inline, &zero, sizeof zero);
        m_pData = m_pDataAddress = m_inline;
        m_type = type;
        m_dwElementSize = m_dwByteSize = elementSize;
        m_dwCount = 1;
        m_bFloat = isFloat ? 1 : 0;
    }
    // Whether the manager knows the type, its element size and whether it is a float.
    bool DescribeType(DATATYPEID type, DWORD* elementSize, bool* isFloat) const;
    // By type name, or a pointer ("PTR") that remembers its interface for an interface name.
    bool SetTypeByName(const char* typeName, DWORD count, const void* init);
    // The value as a condition: the first 16-bit word of a 2- or 4-byte value, else the first byte.
    bool IsTrue() const;
    bool Attach(CDataHolder* other);
    bool AttachRaw(DATATYPEID type, DWORD count, void* data);
    bool AttachElement(CDataHolder* other, DWORD index);
    bool SelectIndex(DWORD index);
    bool SelectMember(const char* member);
    bool SelectMemberAt(const char* member, DWORD index);

    // size bytes from one place to another; the few bytes of a small value are copied without
    // a call.
    static void CopyFirstBytes(void* to, const void* from, DWORD size)
    {
        switch (size)
        {
        case 0:
            return;
        case 1:
            std::memcpy(to, from, 1);
            return;
        case 2:
            std::memcpy(to, from, 2);
            return;
        case 3:
            std::memcpy(to, from, 3);
            return;
        case 4:
            std::memcpy(to, from, 4);
            return;
        default:
            std::memcpy(to, from, size);
            return;
        }
    }

    void* GetData() const { return m_pData; }
    // The slot whose address a by-reference argument passes.
    void** GetDataAddressSlot() { return &m_pDataAddress; }
    DWORD GetByteSize() const { return m_dwByteSize; }
    DWORD GetCount() const { return m_dwCount; }
    DWORD GetElementSize() const { return m_dwElementSize; }
    bool IsFloat() const { return m_bFloat != 0; }
    bool IsAttached() const { return m_bAttached != 0; }
    DATATYPEID GetType() const { return m_type; }
    int GetInterfaceType() const { return m_iInterfaceType; }
    IDatatypeManager* GetDatatypeManager() const { return m_pManager; }
    void SetDatatypeManager(IDatatypeManager* manager) { m_pManager = manager; }
    CCompiler* GetCompiler() const { return m_pCompiler; }

private:
    bool TypeInfo(DATATYPEID type, DWORD* size, const char** name) const;
    bool IsFloatName(const char* name) const;
    struct MemberPlace
    {
        DWORD offset = 0;
        DATATYPEID type = DT_UNDEFINED;
        DWORD size = 0;
        DWORD count = 0;
        bool isFloat = false;
        bool found = false;
    };
    // The member's place in the record; false when the cell is not attached or the manager fails.
    bool FindMember(const char* member, MemberPlace* place);
    void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    bool Retype(DATATYPEID type, bool known, DWORD elementSize, bool isFloat, DWORD count, const void* init);
    void FreeOwned()
    {
        if (m_pData && !m_bAttached && m_pData != m_inline)
            FreeHeap();
        m_pData = nullptr;
    }
    void FreeHeap();
    int FloatFlagOf(const CDataHolder* other) const;

    // Values of a few bytes (the numbers, bools, pointers of most expressions) live in the cell
    // itself; larger ones on the heap.
    static constexpr DWORD InlineSize = 16;

    void* m_pData = nullptr;
    void* m_pDataAddress = nullptr;
    DWORD m_dwByteSize = 0;
    DWORD m_dwCount = 0;
    DWORD m_dwElementSize = 0;
    int m_bFloat = 0;
    int m_bAttached = 0;
    DATATYPEID m_type = DT_UNDEFINED;
    int m_iInterfaceType = -1;
    IDatatypeManager* m_pManager;
    CCompiler* m_pCompiler;
    // The bytes an attached cell may write: those of what it was attached to, from its data on.
    DWORD m_dwAttachedRoom = 0;
    alignas(8) unsigned char m_inline[InlineSize];
};
