// Symbol visibility. Every shared library is built with hidden visibility, so that each module
// keeps its own copy of the object model's globals as a Windows DLL would; what a module offers
// by name is marked with LUDEX_EXPORT. Exception classes thrown across modules are marked too,
// so that a catch in another module matches their type.
#pragma once

#define LUDEX_EXPORT __attribute__((visibility("default")))
#define LUDEX_EXPORT_C extern "C" __attribute__((visibility("default")))

// The platform layer is one shared library for the whole process: its state (the clock source,
// the registry cache, the COM class table) exists once, as the operating system's does.
#define PLAT_API __attribute__((visibility("default")))
