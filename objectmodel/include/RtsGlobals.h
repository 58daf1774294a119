// The runtime pointer of this module. The object model is compiled into every module with hidden
// visibility, so each module (plug-in, runtime, host, script library) has its own copy, as each
// Windows DLL had; Handle, RtsObject, the attribute accessors and interface holders use it.
#pragma once

class IRTS;

extern IRTS* g_pRTS;
