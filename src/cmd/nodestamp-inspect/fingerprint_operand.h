// The fingerprint operands of decode and compare: the compact text itself when it begins with
// "QX", standard input for "-", and otherwise the name of a file holding the text. Input is read
// in bounded amounts: no operand can make the program hold more than one compact text's worth of
// bytes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "domain/error.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {

// One operand, loaded and decoded; the compact text is kept for the report.
struct Loaded {
  std::string text;
  DecodedFingerprint decoded;
};

// Loads the operand, one line feed after the text allowed, and decodes it; "-" reads in.
[[nodiscard]] Result<Loaded> LoadAndDecode(std::string_view operand, std::FILE* in);

}  // namespace nodestamp::inspectcmd
