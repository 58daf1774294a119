/*
 * Reads an environment variable, with an empty string for an unset one.
 */
#pragma once

#include <cstdlib>
#include <string>

inline std::string TestEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}
