/*
 * Gives the engine a path for each fuzz input: the first WriteInput makes a private folder, under
 * /dev/shm when that is a folder, else TMPDIR or /tmp, and has it removed at exit; every later
 * call truncates and rewrites the one file there.
 */
#include "FuzzInputFile.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzsupport {

namespace {

std::string Folder;

// Unlinks both names WriteInput may have used, since rmdir refuses a folder that still holds
// files.
void RemoveFolder() {
    unlink((Folder + "/input").c_str());
    unlink((Folder + "/input.mp3").c_str());
    rmdir(Folder.c_str());
}

const std::string &InputFolder() {
    if (Folder.empty()) {
        struct stat st;
        const char *tmp = std::getenv("TMPDIR");
        std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : tmp ? tmp : "/tmp";
        std::string name = base + "/eqplayer-fuzz-XXXXXX";
        if (!mkdtemp(name.data())) {
            std::perror("cannot make the fuzz input folder");
            std::abort();
        }
        Folder = name;
        // Registered only once, because Folder stays set after the first call.
        std::atexit(RemoveFolder);
    }
    return Folder;
}

} // namespace

std::string WriteInput(const uint8_t *data, size_t size, bool mp3Name) {
    std::string path = InputFolder() + (mp3Name ? "/input.mp3" : "/input");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return path;
}

} // namespace fuzzsupport
