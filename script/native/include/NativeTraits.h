// The native kinds of C++ parameter and result types, so that a function's own signature can be
// compared with the declaration from which its calls are made.
#pragma once

#include "NativeCall.h"

#include <Handle.h>
#include <ScriptValues.h>
#include <tagSCO.h>

#include <cstdint>
#include <vector>

template <class T> struct NativeArgOf; // no entry: the type cannot cross a native call

template <> struct NativeArgOf<std::int32_t>
{
    static constexpr NativeArg value{NativeArgKind::Int32, 4};
};
template <> struct NativeArgOf<std::uint32_t>
{
    static constexpr NativeArg value{NativeArgKind::Int32, 4};
};
// bool values travel as bytes: a script bool may hold any byte, which a C++ bool may not.
template <> struct NativeArgOf<unsigned char>
{
    static constexpr NativeArg value{NativeArgKind::Bool, 1};
};
template <> struct NativeArgOf<signed char>
{
    static constexpr NativeArg value{NativeArgKind::Char, 1};
};
template <> struct NativeArgOf<float>
{
    static constexpr NativeArg value{NativeArgKind::Float, 4};
};
template <class T> struct NativeArgOf<T*>
{
    static constexpr NativeArg value{NativeArgKind::Pointer, sizeof(void*)};
};
template <> struct NativeArgOf<Handle>
{
    static constexpr NativeArg value{NativeArgKind::Handle, sizeof(Handle)};
};
template <> struct NativeArgOf<tagSCO>
{
    static constexpr NativeArg value{NativeArgKind::Bytes, sizeof(tagSCO)};
};
template <DWORD N> struct NativeArgOf<ScriptText<N>>
{
    static constexpr NativeArg value{NativeArgKind::Bytes, N};
};
template <> struct NativeArgOf<ScriptVector>
{
    static constexpr NativeArg value{NativeArgKind::Floats, sizeof(ScriptVector)};
};

template <class T> struct NativeResultOf; // bool and char results are 32-bit values: no entry
template <> struct NativeResultOf<void>
{
    static constexpr NativeResult value = NativeResult::Void;
};
template <> struct NativeResultOf<std::int32_t>
{
    static constexpr NativeResult value = NativeResult::Int32;
};
template <> struct NativeResultOf<std::uint32_t>
{
    static constexpr NativeResult value = NativeResult::Int32;
};
template <> struct NativeResultOf<float>
{
    static constexpr NativeResult value = NativeResult::Float;
};
template <class T> struct NativeResultOf<T*>
{
    static constexpr NativeResult value = NativeResult::Pointer;
};

template <class F> struct NativeSignatureOf;

template <class R, class... A> struct NativeSignatureOf<R(A...)>
{
    static std::vector<NativeArg> Arguments() { return {NativeArgOf<A>::value...}; }
    static NativeResult Result() { return NativeResultOf<R>::value; }
};
