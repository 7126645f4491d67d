// For the tests that check a README example is the very code they compile and run: the files' text and
// the example's part of it.
#pragma once

#include <string>

namespace Testing {

// The whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The part of `text` from the first `from` up to and including the first `to` after it; empty when
// either is missing.
std::string Section(const std::string& text, const std::string& from, const std::string& to);

// The code without the lines that open and close the namespace `name`, which the README leaves out
// (there, main is the program's own).
std::string WithoutNamespaceLines(std::string code, const std::string& name);

}  // namespace Testing
