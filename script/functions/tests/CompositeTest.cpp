/*
 * Calls script functions by name and checks what they return, what they write through their
 * pointers and what they log. It covers object references, vectors, matrices, coordinate systems
 * and fixed-size records. The fixture registers two named objects before each test and keeps their
 * SCO forms, which the tests pass as arguments. Functions that yield a composite value take a
 * pointer for the result ahead of their own operands, while truth values and numbers come back
 * from the call itself. Several tests are tables of cases run by one loop, so a new case is
 * usually one more row.
 */
#include "RezitaFixture.h"

#include <Attribute.h>
#include <RtsObject.h>

namespace
{
// The script's Matrix (rows of three) and CoordSystem (translation, then rotation rows).
struct ScriptMatrix
{
    // The element in row r and column c is m[3 * r + c]. The -1 in the test's matrix is m[1], so
    // it sits in row 0, column 1.
    float m[9];
};
struct ScriptCoordSystem
{
    // Rotation element (r, c) is c[3 + 3 * r + c], counting from zero, so the last one is c[11].
    float c[12];
};

class NamedObject : public RtsObject
{
public:
    // Each object gets two fresh guids, so two instances never compare equal as references. No
    // child list is passed.
    NamedObject() : RtsObject(CGUID::Create(), CGUID::Create(), nullptr) {}
    // Hands WalkAttributes an empty table with a count of 0. The class thus has a name but no rows
    // of its own, and only the base's attributes are left for the walk.
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return WalkAttributes(nullptr, 0, "NamedObject", this, index, out, className, withBases,
                              &RtsObject::ClassAttributes);
    }
};

// Builds the whole logged line, because the tests compare complete lines and not just the message
// text.
std::string Error(const std::string& text)
{
    return "2 Rezita: SCO 'unknown': " + text;
}

// 40 characters are more than a 32-byte text can hold, so converting this name has to cut it.
const std::string LongName(40, 'L');
} // namespace

class RezitaCompositeTest : public RezitaTest
{
protected:
    NamedObject m_door;
    NamedObject m_long;
    // Null references until SetUp fills them, since a value-initialised tagSCO is what the
    // functions report as NULL.
    tagSCO m_doorSco{};
    tagSCO m_longSco{};

    void SetUp() override
    {
        RezitaTest::SetUp();
        // The names given here are the ones the string comparisons and name lookups find.
        m_rts.Add(&m_door, "Door");
        m_rts.Add(&m_long, LongName.c_str());
        m_doorSco = m_door.GetHandle().ToSCO();
        m_longSco = m_long.GetHandle().ToSCO();
    }
};

TEST_F(RezitaCompositeTest, ObjectReferencesAgainstNames)
{
    // Two ways to have no object: this reference is null, while the next one has a guid that no
    // registered object carries. The functions log different messages for them.
    const tagSCO null{};
    const tagSCO gone = Handle(CGUID::Create()).ToSCO(); // names no object
    const std::string tooLong(33, 'x');
    struct Case
    {
        const char* function;
        const tagSCO* object;
        const char* text;
        DWORD expected;
        // An empty text means that no message may be logged.
        std::string log;
    };
    // A comparison that cannot be made answers 0 in both directions. NOTEQUAL with the
    // 33-character text therefore gives 0 and an error, although the names do differ. Names are
    // compared with case: "door" is not "Door".
    const Case cases[] = {
        {"EQUAL_SCO_String", &m_doorSco, "Door", 1, ""},
        {"EQUAL_SCO_String", &m_doorSco, "door", 0, ""},
        {"NOTEQUAL_SCO_String", &m_doorSco, "door", 1, ""},
        {"EQUAL_String_SCO", &m_doorSco, "Door", 1, ""},
        {"NOTEQUAL_String_SCO", &m_doorSco, "Door", 0, ""},
        {"EQUAL_SCO_String", &m_doorSco, tooLong.c_str(), 0,
         Error("EQUAL_SCO_String, invalid string or SCO-Name too long")},
        {"NOTEQUAL_SCO_String", &m_doorSco, tooLong.c_str(), 0,
         Error("NOTEQUAL_SCO_String, invalid string or SCO-Name too long")},
        {"NOTEQUAL_String_SCO", &null, "Door", 0, Error("NOTEQUAL_String_SCO, rhs=NULL")},
        {"EQUAL_SCO_String", &null, "Door", 0, Error("EQUAL_SCO_String, lhs=NULL")},
        {"EQUAL_SCO_String", &gone, "Door", 0, "2 Rezita.dll: ISCO_RtsObject-Failure in EQUAL_SCO_String"},
    };
    for (const Case& c : cases)
    {
        // Without this the messages of earlier rows would show up in this row's log.
        m_rts.messages.clear();
        // The operand order is read from the function name: EQUAL_SCO_String contains
        // "_SCO_String" and takes the object first, EQUAL_String_SCO does not and takes the text
        // first.
        const bool objectFirst = std::strstr(c.function, "_SCO_String") != nullptr;
        const DWORD result =
            objectFirst ? Call(c.function, {V(c.object), P(c.text)}) : Call(c.function, {P(c.text), V(c.object)});
        EXPECT_EQ(result, c.expected) << c.function << " " << c.text;
        EXPECT_EQ(Logged(), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log})
            << c.function << " " << c.text;
    }

    // The Handle forms speak with the messages of the SCO forms.
    m_rts.messages.clear();
    const Handle door = m_door.GetHandle();
    // A default Handle is null, so the comparison with it below logs the NULL message. It is the
    // only message of the three calls.
    const Handle nobody;
    EXPECT_EQ(Call("EQUAL_Handle_String", {H(&door), P("Door")}), 1u);
    EXPECT_EQ(Call("NOTEQUAL_String_Handle", {P("Door"), H(&door)}), 0u);
    EXPECT_EQ(Call("EQUAL_String_Handle", {P("Door"), H(&nobody)}), 0u);
    EXPECT_EQ(Logged(), std::vector<std::string>{Error("EQUAL_String_SCO, rhs=NULL")});
}

TEST_F(RezitaCompositeTest, ObjectReferencesByTheirGuids)
{
    const tagSCO null{};
    const tagSCO gone = Handle(CGUID::Create()).ToSCO();
    const Handle door = m_door.GetHandle();
    const Handle other(CGUID::Create());
    // As a truth value a reference counts as true when it is not null, even if no object has its
    // guid: gone AND null is 0, gone OR null is 1, gone AND door is 1.
    EXPECT_EQ(Call("AND2_SCO_SCO", {V(&gone), V(&null)}), 0u);
    EXPECT_EQ(Call("OR2_SCO_SCO", {V(&gone), V(&null)}), 1u);
    EXPECT_EQ(Call("AND2_SCO_SCO", {V(&gone), V(&m_doorSco)}), 1u);
    EXPECT_EQ(Call("EQUAL_SCO_SCO", {V(&m_doorSco), V(&m_doorSco)}), 1u);
    EXPECT_EQ(Call("NOTEQUAL_SCO_SCO", {V(&m_doorSco), V(&gone)}), 1u);
    EXPECT_EQ(Call("EQUAL_SCO_Handle", {V(&m_doorSco), H(&door)}), 1u);
    EXPECT_EQ(Call("EQUAL_Handle_SCO", {H(&other), V(&m_doorSco)}), 0u);
    EXPECT_EQ(Call("NOTEQUAL_Handle_Handle", {H(&door), H(&other)}), 1u);
    EXPECT_EQ(Call("EQUAL_Handle_Handle", {H(&door), H(&door)}), 1u);

    tagSCO result{}, left{};
    // The assigned value must arrive twice, in the left operand and in the result, as in a chained
    // assignment.
    Call("ASSIGN_SCO_SCO", {P(&result), P(&left), V(&m_doorSco)});
    EXPECT_EQ(Handle(left), door);
    EXPECT_EQ(Handle(result), door);
    Handle target;
    Call("ASSIGN_Handle_SCO", {P(&result), P(&target), V(&m_longSco)});
    EXPECT_EQ(target, m_long.GetHandle());
    Call("SCO_Handle", {P(&result), P(&door)});
    EXPECT_EQ(Handle(result), door);

    const ScriptStringValue name{"Door"};
    const ScriptStringValue missing{"Nowhere"};
    Call("SCO_String", {P(&result), P(&name)});
    EXPECT_EQ(Handle(result), door);
    // The result still holds the door from the call before, so a null afterwards shows that an
    // unknown name overwrites it.
    Call("SCO_String", {P(&result), P(&missing)});
    EXPECT_TRUE(Handle(result).IsNull());

    char text[32];
    // With no zero byte in the buffer beforehand, the terminator found below must come from the
    // function: 31 of the 40 letters plus the terminator fill the 32 bytes.
    std::memset(text, 'x', sizeof text);
    Call("String32_SCO", {P(text), V(&m_longSco)});
    EXPECT_EQ(std::string(text), LongName.substr(0, 31));
    EXPECT_TRUE(Logged().empty());
    // The buffer still holds the cut name, so the empty text shows that a failed conversion clears
    // it.
    Call("String32_SCO", {P(text), V(&null)});
    EXPECT_EQ(std::string(text), "");
    EXPECT_EQ(Logged(), std::vector<std::string>{"2 Rezita.dll: ISCO_RtsObject-Failure in String32_SCO"});
}

TEST_F(RezitaCompositeTest, VectorsMatricesAndCoordinateSystems)
{
    struct Case
    {
        const char* function;
        std::vector<TestArg> args;
        ScriptVector expected;
    };
    const ScriptVector a{1, 2, 3};
    const ScriptVector b{0.5f, -1, 4};
    const float x = 7, y = 8, z = 9;
    // Multiplied by the column vector (1, 2, 3) the rows give 0*1 - 1*2 = -2, then 1, then 3.
    const ScriptMatrix turn{{0, -1, 0, 1, 0, 0, 0, 0, 1}};
    // Covers a leading blank and a component that is no number. The blank is skipped and the "x"
    // becomes 0, giving (1.5, 2, 0).
    const ScriptStringValue text{" (1.5,2,x)"};
    const ScriptStringValue empty{""};
    const ScriptStringValue full{"(-1,0.25,3e2)"};
    const Case cases[] = {
        {"Vector_float_float_float", {P(&x), P(&y), P(&z)}, {7, 8, 9}},
        {"Vector_String", {P(&text)}, {1.5f, 2, 0}},
        {"Vector_String", {P(&empty)}, {0, 0, 0}},
        {"Vector_String", {P(&full)}, {-1, 0.25f, 300}},
        {"PLUS_Vector_Vector", {P(&a), P(&b)}, {1.5f, 1, 7}},
        {"MINUS_Vector_Vector", {P(&a), P(&b)}, {0.5f, 3, -1}},
        {"MULT_Vector_float", {P(&a), F(2)}, {2, 4, 6}},
        {"MULT_float_Vector", {F(-1), P(&a)}, {-1, -2, -3}},
        {"MULT_Vector_int", {P(&a), I(3)}, {3, 6, 9}},
        {"MULT_int_Vector", {I(0), P(&a)}, {0, 0, 0}},
        {"DIV_Vector_float", {P(&a), F(4)}, {0.25f, 0.5f, 0.75f}},
        {"MULT_Matrix_Vector", {P(&turn), P(&a)}, {-2, 1, 3}},
    };
    for (const Case& c : cases)
    {
        // The start value appears in no expected vector, so a component left unwritten is noticed
        // even in the rows that expect zeros.
        ScriptVector result{-9, -9, -9};
        std::vector<TestArg> args{P(&result)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Call(c.function, args);
        EXPECT_EQ(result.x, c.expected.x) << c.function;
        EXPECT_EQ(result.y, c.expected.y) << c.function;
        EXPECT_EQ(result.z, c.expected.z) << c.function;
    }
    EXPECT_TRUE(Logged().empty());

    // Starting from ones, an untouched result would sum to 3, and infinities or NaN would not sum
    // to 0 either.
    ScriptVector result{1, 1, 1};
    Call("DIV_Vector_float", {P(&result), P(&a), F(0)});
    EXPECT_EQ(result.x + result.y + result.z, 0.0f);
    EXPECT_EQ(Logged(), std::vector<std::string>{Error("Division by zero!")});

    // 1 * 0.5 + 2 * -1 + 3 * 4 = 10.5, returned as a number and not through a result pointer.
    EXPECT_EQ(CallFloat("MULT_Vector_Vector", {P(&a), P(&b)}), 0.5f - 2 + 12);
    // Equality has a tolerance: a difference of about 5e-7 in one component still counts as equal,
    // 1e-5 no longer does.
    const ScriptVector near{1.0000005f, 2, 3};
    const ScriptVector far{1.00001f, 2, 3};
    EXPECT_EQ(Call("EQUAL_Vector_Vector", {P(&a), P(&near)}), 1u);
    EXPECT_EQ(Call("EQUAL_Vector_Vector", {P(&a), P(&far)}), 0u);
    EXPECT_EQ(Call("NOTEQUAL_Vector_Vector", {P(&a), P(&far)}), 1u);

    ScriptVector left{}, copy{};
    Call("ASSIGN_Vector_Vector", {P(&copy), P(&left), P(&b)});
    // Compared byte by byte, because EQUAL would let a small deviation in the copy pass.
    EXPECT_EQ(std::memcmp(&left, &b, sizeof b), 0);
    EXPECT_EQ(std::memcmp(&copy, &b, sizeof b), 0);

    ScriptMatrix m{}, mResult{};
    Call("ASSIGN_Matrix_Matrix", {P(&mResult), P(&m), P(&turn)});
    EXPECT_EQ(std::memcmp(&m, &turn, sizeof turn), 0);
    ScriptMatrix nearly = turn;
    nearly.m[8] += 5e-7f;
    EXPECT_EQ(Call("EQUAL_Matrix_Matrix", {P(&turn), P(&nearly)}), 1u);
    // The change to m[8] was within the tolerance, so this middle element alone makes the matrices
    // unequal.
    nearly.m[4] = 0.001f;
    EXPECT_EQ(Call("EQUAL_Matrix_Matrix", {P(&turn), P(&nearly)}), 0u);

    ScriptCoordSystem c1{{1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1}}, c2{}, cResult{};
    Call("ASSIGN_CoordSystem_CoordSystem", {P(&cResult), P(&c2), P(&c1)});
    EXPECT_EQ(Call("EQUAL_CoordSystem_CoordSystem", {P(&c1), P(&c2)}), 1u);
    c2.c[11] = 2; // the last rotation element counts too
    EXPECT_EQ(Call("EQUAL_CoordSystem_CoordSystem", {P(&c1), P(&c2)}), 0u);
}

TEST_F(RezitaCompositeTest, RecordsAreCopiedAndComparedByEveryByte)
{
    struct Case
    {
        const char* type;
        size_t size;
    };
    const Case cases[] = {{"WaygraphCommand", 57},
                          {"TexAttributes", 7},
                          {"ColorModifier", 1113},
                          {"TexCoordModifier", 282},
                          {"AnimationFunction", 278}};
    for (const Case& c : cases)
    {
        // One byte beyond the record shows that no more than its size is copied. The result is
        // declared a PTR: the address of left, in a result buffer that holds a pointer and no more
        // (the byte after it is never written).
        std::vector<unsigned char> right(c.size + 1), left(c.size + 1, 0xAA);
        // The pattern wraps at 256. The byte just beyond the record never equals the 0xAA in left:
        // for size 57 it is 57 + 3 = 60. An overlong copy would therefore show.
        for (size_t n = 0; n < right.size(); ++n)
            right[n] = static_cast<unsigned char>(n + 3);
        const std::string name(c.type);
        std::vector<NativeArg> kinds;
        NativeResult kind = NativeResult::Void;
        ASSERT_TRUE(Declared(("ASSIGN_" + name + "_" + name).c_str(), &kinds, &kind));
        EXPECT_EQ(kinds.size(), 3u) << "the result pointer of a PTR, then left and right";
        unsigned char result[sizeof(void*) + 1];
        std::memset(result, 0x55, sizeof result);
        Call(("ASSIGN_" + name + "_" + name).c_str(), {P(result), P(left.data()), P(right.data())});
        EXPECT_EQ(std::memcmp(left.data(), right.data(), c.size), 0) << c.type;
        EXPECT_EQ(left[c.size], 0xAA) << c.type;
        void* address = nullptr;
        // Copied out bytewise because a char array need not be aligned for a pointer.
        std::memcpy(&address, result, sizeof address);
        EXPECT_EQ(address, left.data()) << c.type;
        EXPECT_EQ(result[sizeof(void*)], 0x55) << c.type;
        // The bytes beyond the records differ here, so a result of 1 also shows that the
        // comparison ends at the record's size.
        EXPECT_EQ(Call(("EQUAL_" + name + "_" + name).c_str(), {P(left.data()), P(right.data())}), 1u);
        // One flipped bit in the last byte must be enough to make the records unequal.
        left[c.size - 1] ^= 1;
        EXPECT_EQ(Call(("EQUAL_" + name + "_" + name).c_str(), {P(left.data()), P(right.data())}), 0u) << c.type;
        EXPECT_EQ(Call(("NOTEQUAL_" + name + "_" + name).c_str(), {P(left.data()), P(right.data())}), 1u);
    }
}
