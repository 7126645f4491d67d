/*
 * Extracts text for the README checks: reads a whole file, cuts out the span between two markers,
 * and strips the namespace wrapper lines that the README leaves out.
 */
#include "support/ReadmeCode.h"

#include <fstream>
#include <iterator>

namespace Testing {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Section(const std::string& text, const std::string& from, const std::string& to) {
  const auto start = text.find(from);
  if (start == std::string::npos) return "";
  const auto end = text.find(to, start);
  // For text "a<b>c</b>d", from "<b>" and to "</b>", the result is "<b>c</b>". The search for `to`
  // starts at `from`, so an earlier `to` is skipped.
  return end == std::string::npos ? "" : text.substr(start, end + to.size() - start);
}

std::string WithoutNamespaceLines(std::string code, const std::string& name) {
  for (const std::string& line :
       {"namespace " + name + " {  // (in the README, main is the program's own)\n\n",
        "\n}  // namespace " + name}) {
    // Only the first occurrence of each line is removed; a line that is absent leaves the code
    // unchanged.
    if (const auto at = code.find(line); at != std::string::npos) code.erase(at, line.size());
  }
  return code;
}

}  // namespace Testing
