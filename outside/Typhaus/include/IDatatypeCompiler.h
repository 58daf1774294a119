// IDatatypeCompiler: compiles the base script, the text that declares the script's records,
// enumerators, interfaces and functions, into the datatype manager's tables.
//
// Base script, one declaration a line; '#' starts a comment; names are case-sensitive:
//   record <Name>                      a record of the members that follow, in order, no gaps
//       <type> <member>[<count>]       ("[<count>]" optional, default 1)
//   end
//   enum <Name>                        a new 32-bit enumeration, or one of the built-in e... types
//       <ENUMERATOR> [= <value>]       (default: the previous value + 1, from 0)
//   end
//   interface <Name> <id>              an object interface by its number
//       method <result> <name>(<params>)
//   end
//   function <result> <name>(<params>) a function of the script function library
// <params>: comma-separated "<type>[&] [<name>][[<count>]]", '&' for by reference; <result> may be
// "void". A record over a built-in record name must add up to the built-in size.
#pragma once

#include "IDatatypeManager.h"

class IClassStorage;

class IDatatypeCompiler
{
public:
    // 0: reads the whole base script from a storage open for reading and adds its declarations;
    // non-zero on success. On a fault nothing is added and the errors, with their line numbers,
    // are written to stderr.
    virtual int CompileBaseScript(IClassStorage* storage) = 0;

protected:
    ~IDatatypeCompiler() = default;
};

// The exports of the datatype manager module, bound by name.
using GetIDatatypeManagerFn = IDatatypeManager* (*)();
using GetIDatatypeCompilerFn = IDatatypeCompiler* (*)();
