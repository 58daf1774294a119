// The script plug-in as the runtime loads it: the plug-in protocol and the grammar resource.
#include "ScriptTestSupport.h"

#include <PlugIn.h>
#include <plat/Module.h>
#include <plat/Resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(VerbanoModule, OffersNoClassesYetAndCarriesTheGrammar)
{
    const char* game = std::getenv("LUDEX_GAME_DIR");
    ASSERT_NE(game, nullptr);
    HMODULE module = plat::Module::Load((std::string(game) + "/SCOs/Verbano.so").c_str());
    ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
    auto factories = plat::Module::Function<GetObjectFactoriesFn>(module, "GetObjectFactories");
    ASSERT_NE(factories, nullptr);
    ASSERT_NE(factories(), nullptr);
    EXPECT_EQ(factories()[0], nullptr);
    EXPECT_NE(plat::Module::Symbol(module, "SetIRTS"), nullptr);

    const plat::Resource::Block block = plat::Resource::Find(module, "ResourceStorage", plat::MakeIntResource(101));
    ASSERT_NE(block.data, nullptr);
    const plat::Resource::Block own = plat::Resource::Find(nullptr, "ResourceStorage", plat::MakeIntResource(101));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data), block.size),
              std::string(reinterpret_cast<const char*>(own.data), own.size));
    plat::Module::Free(module);
}
