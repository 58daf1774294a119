// The script plug-in as the runtime loads it: the plug-in protocol and the grammar resource.
#include "ScriptTestSupport.h"

#include <Guid.h>
#include <PlugIn.h>
#include <RtsObjectFactory.h>
#include <plat/Module.h>
#include <plat/Resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(VerbanoModule, OffersTheTwoScriptClassesAndCarriesTheGrammar)
{
    const char* game = std::getenv("LUDEX_GAME_DIR");
    ASSERT_NE(game, nullptr);
    HMODULE module = plat::Module::Load((std::string(game) + "/SCOs/Verbano.so").c_str());
    ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
    auto factories = plat::Module::Function<GetObjectFactoriesFn>(module, "GetObjectFactories");
    ASSERT_NE(factories, nullptr);
    RtsObjectFactory** list = factories();
    ASSERT_NE(list, nullptr);
    struct Expected
    {
        const char* name;
        const char* guid;
        int version;
    };
    const Expected expected[] = {
        {"Verbano", "a832c041-4b67-11d4-a1-e9-00-80-48-db-37-9b", 3},
        {"VerbanoIntervall", "b8fead81-4b67-11d4-a1-e9-00-80-48-db-37-9b", 1},
    };
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_NE(list[i], nullptr);
        EXPECT_STREQ(list[i]->m_pszClassName, expected[i].name);
        EXPECT_EQ(CGUID(list[i]->GetClassGUID()).ToString(), expected[i].guid);
        EXPECT_EQ(list[i]->GetSCOVersion().GetVersion(), expected[i].version);
        EXPECT_STREQ(list[i]->GetSCOGroup(0), "Scripting");
        EXPECT_EQ(list[i]->GetSCOGroup(1), nullptr);
    }
    EXPECT_EQ(list[2], nullptr);
    EXPECT_NE(plat::Module::Symbol(module, "SetIRTS"), nullptr);
    EXPECT_NE(plat::Module::Symbol(module, "RegisterScriptInterface"), nullptr);

    const plat::Resource::Block block = plat::Resource::Find(module, "ResourceStorage", plat::MakeIntResource(101));
    ASSERT_NE(block.data, nullptr);
    const plat::Resource::Block own = plat::Resource::Find(nullptr, "ResourceStorage", plat::MakeIntResource(101));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data), block.size),
              std::string(reinterpret_cast<const char*>(own.data), own.size));
    plat::Module::Free(module);
}
