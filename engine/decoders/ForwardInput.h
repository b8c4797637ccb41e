// An input that can only be read forward, once: a pipe, a socket, stdin.
// Whoever opens a stream from it hands it over to the decoder, which reads it
// on the thread that decodes.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace engine {

class ForwardInput {
public:
    virtual ~ForwardInput() = default;
    // Like read(2): up to count bytes (it may block until some arrive), 0 at
    // the end, -1 when the input cannot be read.
    virtual ssize_t read(void *destination, size_t count) = 0;
};

} // namespace engine
