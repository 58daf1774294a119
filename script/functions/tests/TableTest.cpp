#include "RezitaFixture.h"

#include <set>

// Every export of the table exists, and for every script function the declaration that the
// datatype manager serves gives exactly the native kinds of the function's own signature.
TEST_F(RezitaTest, TheTableTheExportsAndTheDeclarationsAgree)
{
    std::set<std::string> names;
    size_t declared = 0;
    for (size_t n = 0; n < RezitaFunctionCount(); ++n)
    {
        const RezitaFunction& function = RezitaFunctions()[n];
        EXPECT_TRUE(names.insert(function.name).second) << function.name << " is listed twice";
        EXPECT_NE(Symbol(function.name), nullptr) << function.name << " is not exported";
        if (!function.result)
            continue;
        ++declared;
        std::vector<NativeArg> args;
        NativeResult result = NativeResult::Void;
        ASSERT_TRUE(Declared(function.name, &args, &result)) << function.name << " is not declared";
        EXPECT_EQ(result, function.nativeResult()) << function.name;
        EXPECT_EQ(args, function.arguments()) << function.name;
    }
    EXPECT_GT(declared, 200u);
    // The datatype manager knows no script function the table does not list.
    EXPECT_EQ(m_types.FindFunction("PLUS_int_Vector"), nullptr);
}
