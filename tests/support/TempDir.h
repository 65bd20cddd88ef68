// The per-process test folder made by the test main, and fresh sub-folders inside it for tests that
// need several files of their own.
#pragma once

#include <filesystem>
#include <string>

namespace recovery::test {

void SetTestRoot(const std::filesystem::path& root);
const std::filesystem::path& TestRoot();

// A new, empty folder below the test root; the name is made unique with a counter.
std::filesystem::path MakeTempDir(const std::string& hint = "dir");

// Writes bytes to a file, creating its folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

} // namespace recovery::test
