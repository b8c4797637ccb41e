#include "SameFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Look(const std::string &path, int standardFd, struct stat &st) {
    return path == "-" ? fstat(standardFd, &st) == 0 : stat(path.c_str(), &st) == 0;
}

} // namespace

bool IsSameFile(const std::string &input, const std::string &output) {
    struct stat in {
    }, out{};
    if (!Look(input, STDIN_FILENO, in) || !Look(output, STDOUT_FILENO, out))
        return false;
    // Pipes and terminals on both ends are no file that could be eaten.
    return S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}
