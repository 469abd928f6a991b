// Whole files in and out, without throwing: the fuzz checks' own (fuzz/file_bytes.h), which the
// tests use under their names.
#pragma once

#include "fuzz/file_bytes.h"

namespace testing_support {

using fuzz_checks::fileBytes;
using fuzz_checks::writeAllBytes;

}  // namespace testing_support
