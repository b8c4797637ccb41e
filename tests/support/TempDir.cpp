/*
 * Creates a uniquely named folder under the system temporary folder, removes it with its contents
 * on destruction, and lists a folder's entry names in sorted order.
 */
#include "TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "eqplayer-test.XXXXXX").string();
    // mkdtemp fills in XXXXXX in the buffer itself, so pattern then holds the created path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overloads keep the destructor from throwing.
    std::error_code ignored;
    // A test may have taken away its own rights on the folder.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entriesOf(const std::string &folder) {
    std::vector<std::string> names;
    // A folder that cannot be read yields an empty list.
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testsupport
