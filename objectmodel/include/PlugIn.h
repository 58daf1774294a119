// The plug-in protocol. A plug-in links the object library objectmodel_plugin, which exports
// GetObjectFactories and SetIRTS by name, and defines PlugInFactories() once:
//
//     static SCOLampFactory s_LampFactory;
//     static RtsObjectFactory* s_Factories[] = {&s_LampFactory, nullptr};
//     RtsObjectFactory** PlugInFactories() { return s_Factories; }
#pragma once

class IRTS;
class RtsObjectFactory;

// Defined by each plug-in: its NULL-terminated factory array, alive while the library is loaded.
RtsObjectFactory** PlugInFactories();

// The plug-in's own copy of the runtime pointer for its class code; SetIRTS sets it together with
// the object model's g_pRTS.
extern IRTS* g_pPlugInRTS;

extern "C"
{
    using GetObjectFactoriesFn = RtsObjectFactory** (*)();
    using SetIRTSFn = IRTS* (*)(IRTS* rts);
}
