// CVarStorage: a store of named script variables, each an uninterpreted block of bytes, kept in
// name order (plain byte comparison, case-sensitive). The global store lives with the script
// plug-in, each script object keeps one of its own; both travel in their owner's record.
#pragma once

#include <ISerialize.h>
#include <plat/WinTypes.h>

#include <map>
#include <string>
#include <vector>

class CVarStorage : public ISerialize
{
public:
    static constexpr int Version = 1;
    // The longest name a record may hold.
    static constexpr int MaxNameLength = 1023;

    // Stores a copy; true when a variable of that name existed and was replaced.
    bool Set(const char* name, const void* data, DWORD size);
    // The stored bytes (the store's, valid until the variable is set or deleted or the store is
    // read), or NULL and 0.
    bool Get(const char* name, void** data, DWORD* size);
    bool Del(const char* name);
    // Version, count, then the entries in name order. In the editor with objects not running the
    // store is emptied, so that a prepared database starts with no variables.
    int Serialize(IClassStorage* storage) override;

    size_t GetCount() const { return m_vars.size(); }

private:
    static bool EditorWithoutRunning();
    void Read(IClassStorage* storage);
    void Write(IClassStorage* storage);

    std::map<std::string, std::vector<BYTE>> m_vars;
};
