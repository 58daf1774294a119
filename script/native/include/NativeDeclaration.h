// The signature of a call made from a declaration of the datatype manager: what a call node
// makes when it links a library function or an interface operation.
#pragma once

#include "NativeCall.h"

#include <IDatatypeManager.h>

#include <memory>

// The argument kinds of the declaration's parameters in order, led by the result pointer when
// the result is larger than 4 bytes; method: the object is passed ahead of them all. Null when
// the manager cannot describe the declaration or libffi cannot call it.
std::unique_ptr<CNativeSignature> MakeNativeSignature(IDatatypeManager& types, DTDECLARATION declaration,
                                                      bool method = false);
