// The one-operation serialisation interface of every persistent class.
#pragma once

class IClassStorage;

class ISerialize
{
public:
    // Writes or reads the object; the direction is the storage's (IClassStorage::IsLoading).
    // Nonzero on success; 0 leaves a partly read object behind. Typed storage faults leave as
    // CClassStorageException.
    virtual int Serialize(IClassStorage* storage) = 0;

protected:
    ~ISerialize() = default;
};
