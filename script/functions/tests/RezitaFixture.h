// Rezita.so loaded as the host loads it, bound to a fake runtime whose datatype manager knows
// the library's declarations from its base script text, and called as the compiler calls it:
// by export name, with the argument kinds taken from the declaration.
#pragma once

#include "CDatatypeCompiler.h"
#include "CDatatypeManager.h"
#include "FakeRts.h"
#include "RezitaTable.h"

#include <Attribute.h>
#include <NativeCall.h>
#include <NativeDeclaration.h>
#include <RtsObject.h>
#include <ScriptValues.h>

#include <plat/Module.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class IRTS;
class ISCOFeedback;

// A feedback channel that records the calls of the reports.
class ReportFeedback : public RecordingFeedback
{
public:
    // One line for each call, in call order: the operation, the console name, then the values in
    // decimal, such as "Cursor main: 3 4".
    std::vector<std::string> calls;
    bool Print(const char* name, const char* text) override
    {
        calls.push_back(std::string("Print ") + name + ": " + text);
        return true;
    }
    bool PrintLine(const char* name, const char* text) override
    {
        calls.push_back(std::string("PrintLine ") + name + ": " + text);
        return true;
    }
    bool SetTextColor(const char* name, DWORD colour) override
    {
        calls.push_back(std::string("Color ") + name + ": " + std::to_string(colour));
        return true;
    }
    bool OpenConsole(const char* name, int width, int height) override
    {
        calls.push_back(std::string("Open ") + name + ": " + std::to_string(width) + " " + std::to_string(height));
        return true;
    }
    bool CloseConsole(const char* name) override
    {
        calls.push_back(std::string("Close ") + name);
        return true;
    }
    bool ClearConsole(const char* name) override
    {
        calls.push_back(std::string("Clear ") + name);
        return true;
    }
    bool SetCursor(const char* name, int x, int y) override
    {
        calls.push_back(std::string("Cursor ") + name + ": " + std::to_string(x) + " " + std::to_string(y));
        return true;
    }
};

// A plain object of the world with nothing but the base class's interfaces.
class PlainTestObject : public RtsObject
{
public:
    // Both GUIDs are newly created, so two such objects do not share an identity.
    PlainTestObject() : RtsObject(CGUID::Create(), CGUID::Create(), nullptr) {}
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        // The class adds no attributes of its own, hence the null table with 0 entries; the base
        // class's attributes are supplied through ClassAttributes.
        return WalkAttributes(nullptr, 0, "PlainTestObject", this, index, out, className, withBases,
                              &RtsObject::ClassAttributes);
    }
};

// One argument as the test supplies it.
struct TestArg
{
    // Selects which of the fields below holds the value: f for Float, p for the address kinds and
    // i for the rest.
    NativeArgKind kind;
    std::int32_t i = 0;
    float f = 0;
    const void* p = nullptr;
};
inline TestArg I(std::int64_t v)
{
    // Reduces the value modulo 2^32, so I(0xFFFFFFFF) and I(-1) make the same argument and DWORD
    // values can be written plainly.
    return {NativeArgKind::Int32, static_cast<std::int32_t>(static_cast<std::uint32_t>(v))};
}
inline TestArg C(int v)
{
    // The int is kept whole here, and Call stores its low byte: C(233) and C(-23) both become
    // 0xE9.
    return {NativeArgKind::Char, v};
}
inline TestArg B(int v)
{
    // The value is not normalised, so a test can pass a bool byte such as 7.
    return {NativeArgKind::Bool, v};
}
inline TestArg F(float v)
{
    return {NativeArgKind::Float, 0, v};
}
inline TestArg P(const void* v)
{
    // The address itself is the argument, and it may be null.
    return {NativeArgKind::Pointer, 0, 0, v};
}

// A value by its bytes (an SCO, a text buffer), which the caller keeps alive over the call.
inline TestArg V(const void* bytes)
{
    return {NativeArgKind::Bytes, 0, 0, bytes};
}

// A Handle by value: the callee gets a copy of the object's image.
inline TestArg H(const Handle* handle)
{
    // Call copies the bytes of the handle without running a constructor, so the original has to
    // outlive the call.
    return {NativeArgKind::Handle, 0, 0, handle};
}

// Sets up a compiled type table, a fake runtime and the loaded module for each test, and offers
// Call and CallFloat to run an export. Derived fixtures may bind the library to another runtime
// after this SetUp.
class RezitaTest : public ::testing::Test
{
protected:
    // Has to be declared before m_types, which is constructed from it.
    CTypeTable m_table;
    CDatatypeManager m_types{m_table};
    FakeRts m_rts;
    ReportFeedback m_feedback;
    HMODULE m_module = nullptr;

    using InitFn = void (*)(IRTS*, DWORD, ISCOFeedback*);
    using SetHandleFn = void (*)(Handle);

    // The declarations are compiled first so that the runtime's datatype manager knows them by the
    // time the library is initialised. The current script and caller start out null.
    void SetUp() override
    {
        CDatatypeCompiler compiler(m_table);
        ASSERT_TRUE(compiler.CompileText(RezitaBaseScript()))
            << (compiler.Errors().empty() ? std::string() : compiler.Errors().front());
        m_rts.SetDatatypeManager(&m_types);
        m_rts.SetAsRuntime();
        // The environment must name the directory that holds Rezita.so; without it the test fails
        // here.
        const char* game = std::getenv("LUDEX_GAME_DIR");
        ASSERT_NE(game, nullptr);
        m_module = plat::Module::Load((std::string(game) + "/Rezita.so").c_str());
        ASSERT_NE(m_module, nullptr) << plat::Module::LastErrorText();
        reinterpret_cast<InitFn>(Symbol("InitRezita"))(&m_rts, 0, &m_feedback);
        SetCurrent(Handle(), Handle());
    }

    void TearDown() override
    {
        // The test framework runs TearDown even after a failed SetUp, so the module may not have
        // been loaded.
        if (m_module)
        {
            SetCurrent(Handle(), Handle());
            // Unbinds the library while its code is still loaded and the runtime still exists;
            // after Free the symbol could no longer be called.
            reinterpret_cast<InitFn>(Symbol("InitRezita"))(nullptr, 0, nullptr);
            plat::Module::Free(m_module);
        }
    }

    void* Symbol(const char* name) { return plat::Module::Symbol(m_module, name); }

    // Both exports take their Handle by value, which SetHandleFn has to match.
    void SetCurrent(const Handle& script, const Handle& caller)
    {
        reinterpret_cast<SetHandleFn>(Symbol("SetVerbanoCaller"))(caller);
        reinterpret_cast<SetHandleFn>(Symbol("SetVerbano"))(script);
    }

    // The signature the compiler makes from the declaration of an export.
    bool Declared(const char* name, std::vector<NativeArg>* args, NativeResult* result)
    {
        // The signature is temporary, so its argument list and result kind are copied out. False
        // means that no signature could be made for the name.
        const std::unique_ptr<CNativeSignature> signature = MakeNativeSignature(m_types, m_types.FindFunction(name));
        if (!signature)
            return false;
        *args = signature->GetArguments();
        *result = signature->GetResult();
        return true;
    }

    // Calls an export; a float result comes back as its bits.
    DWORD Call(const char* name, const std::vector<TestArg>& args)
    {
        // Looks up the declaration and the symbol, checks the arguments against the declaration,
        // lays them out in one block and makes the call through a matching signature. The checks
        // are EXPECTs because the framework's ASSERT macros need a function returning void.
        std::vector<NativeArg> kinds;
        NativeResult result = NativeResult::Void;
        EXPECT_TRUE(Declared(name, &kinds, &result)) << name << " is not declared";
        void* function = Symbol(name);
        EXPECT_NE(function, nullptr) << name << " is not exported";
        EXPECT_EQ(kinds.size(), args.size()) << name;
        // The failure is already recorded at this point; returning early avoids calling a null
        // address or building a block of the wrong shape.
        if (!function || kinds.size() != args.size())
            return 0xDEADBEEF;
        std::vector<unsigned char> block;
        for (size_t n = 0; n < args.size(); ++n)
        {
            EXPECT_EQ(kinds[n].kind, args[n].kind) << name << " argument " << n;
            const size_t at = block.size();
            // Growing the block may move it, so the slot address is taken afresh afterwards. The
            // new bytes are zero, which fills whatever part of the slot a small value leaves.
            block.resize(at + NativeSlotSize(kinds[n]), 0);
            unsigned char* slot = block.data() + at;
            switch (args[n].kind)
            {
            case NativeArgKind::Float:
                std::memcpy(slot, &args[n].f, 4);
                break;
            case NativeArgKind::Pointer:
                std::memcpy(slot, &args[n].p, sizeof(void*));
                break;
            case NativeArgKind::Bytes:
            case NativeArgKind::Floats:
                // The length comes from the declaration, so the caller's object must be at least
                // that large.
                std::memcpy(slot, args[n].p, kinds[n].size);
                break;
            case NativeArgKind::Handle:
                std::memcpy(slot, args[n].p, sizeof(Handle));
                break;
            case NativeArgKind::Bool:
            case NativeArgKind::Char:
                // Writes one byte and leaves the rest of the slot zero. No sign is extended here:
                // C(-1) becomes 0xFF, and the export decides how to read it.
                slot[0] = static_cast<unsigned char>(args[n].i);
                break;
            default:
                std::memcpy(slot, &args[n].i, 4);
                break;
            }
        }
        const CNativeSignature signature(kinds, result);
        if (result == NativeResult::Float)
        {
            // A float result needs its own call helper. Its bits are copied into the DWORD
            // unchanged, not converted to an integer, and CallFloat turns them back.
            const float value = CallPlainFloat(signature, function, static_cast<DWORD>(block.size()), block.data());
            DWORD bits;
            std::memcpy(&bits, &value, 4);
            return bits;
        }
        return CallPlainInt(signature, function, static_cast<DWORD>(block.size()), block.data());
    }

    float CallFloat(const char* name, const std::vector<TestArg>& args)
    {
        const DWORD bits = Call(name, args);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }

    // The runtime's log lines from the library's reports.
    std::vector<std::string> Logged() const { return m_rts.messages; }
};
