#pragma once
// Whole files in one call, for preparing inputs and checking outputs.

#include <string>
#include <string_view>

#include "support/Bytes.h"

// The whole file; empty when it cannot be read.
Bytes ReadBytes(const std::string& path);
// Creates or replaces the file; throws std::runtime_error when it cannot be written.
void WriteBytes(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, std::string_view text);
