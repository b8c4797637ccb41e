// Whether OUTPUT is INPUT itself: the render would then replace (or, on
// stdout appending to it, grow) the very file it reads.
#pragma once

#include <string>

// True when both name one file (the same device and inode, after every link
// is followed: a path, ./path, a symbolic or a hard link). "-" stands for
// stdin as an input and stdout as an output. False when either cannot be
// looked at (an output that does not exist yet).
bool IsSameFile(const std::string &input, const std::string &output);
