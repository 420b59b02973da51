#pragma once

#include <filesystem>
#include <string>

namespace kxo::test {

// A fresh directory under the system's temp folder, removed with its contents at the end.
// With Enter::Yes the working directory moves into it for the object's lifetime, so that
// files the code writes under the working directory (logs/, settings) stay private to the test.
class TempDir {
public:
    enum class Enter { No, Yes };

    explicit TempDir(Enter enter = Enter::No);
    ~TempDir();

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    std::string readFile(const std::filesystem::path& relative) const;

private:
    std::filesystem::path dir;
    std::filesystem::path previous;
};

} // namespace kxo::test
