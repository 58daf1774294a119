// Built from the export tables, as the exports themselves are.
#include "RezitaTable.h"

#include "RezitaBodies.h"
#include "RezitaComposite.h"
#include "RezitaConfig.h"
#include "RezitaContainer.h"
#include "RezitaDump.h"
#include "RezitaEvents.h"
#include "RezitaGame.h"
#include "RezitaGui.h"
#include "RezitaItems.h"
#include "RezitaMath.h"
#include "RezitaMotion.h"
#include "RezitaObjects.h"
#include "RezitaSearch.h"
#include "RezitaText.h"
#include "RezitaVariables.h"

#include <NativeTraits.h>

namespace
{
// Builds the table of script functions by including the export lists once more with macros that
// produce rows instead of aliases. A row holds the script name, the declared result and parameter
// texts, and pointers to two functions that work out the native signature from the type of the
// body. RezitaBaseScript turns the same rows into declaration text.
template <class F> std::vector<NativeArg> ArgumentsOf()
{
    return NativeSignatureOf<F>::Arguments();
}

template <class F> NativeResult ResultOf()
{
    return NativeSignatureOf<F>::Result();
}

#define REZITA_FUNCTION(name, body, result, params)                                                                    \
    {#name, result, params, &ArgumentsOf<decltype(body)>, &ResultOf<decltype(body)>},
// Rows made this way carry only a name; their null result keeps them out of the declaration text.
#define REZITA_ENTRY(name) {#name, nullptr, nullptr, nullptr, nullptr},
const RezitaFunction kFunctions[] = {
#include "CompositeExports.def"
#include "ConfigExports.def"
#include "ContainerExports.def"
#include "DumpExports.def"
#include "EventExports.def"
#include "FrameExports.def"
#include "GameExports.def"
#include "GuiExports.def"
#include "ItemExports.def"
#include "MathExports.def"
#include "MotionExports.def"
#include "NumericExports.def"
#include "ObjectExports.def"
#include "SearchExports.def"
#include "TextExports.def"
#include "VariableExports.def"
};
#undef REZITA_FUNCTION
#undef REZITA_ENTRY
} // namespace

const RezitaFunction* RezitaFunctions()
{
    return kFunctions;
}

std::size_t RezitaFunctionCount()
{
    return std::size(kFunctions);
}

std::string RezitaBaseScript()
{
    std::string text = "# The script function library's functions.\n";
    // Yields lines of the form "function result name(params)", in the order of the lists above.
    for (const RezitaFunction& function : kFunctions)
        if (function.result)
            text += std::string("function ") + function.result + " " + function.name + "(" + function.params + ")\n";
    return text;
}
