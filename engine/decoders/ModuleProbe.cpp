/*
 * Asks libopenmpt whether the first bytes of a file could be a tracker module, with its log and
 * errors kept quiet. looksLikeModule wants a definite yes, while mayBeModule only needs the
 * absence of a definite no, so a head too short to decide passes the latter.
 */
#include "ModuleProbe.h"

#include <libopenmpt/libopenmpt.h>

namespace engine {

namespace {

// libopenmpt's raw probe result, which the callers below compare against success or against
// failure.
int probe(const unsigned char *head, size_t size, uint64_t fileSize) {
    return openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head, size, fileSize,
                                     openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
                                     nullptr, nullptr, nullptr);
}

} // namespace

size_t moduleProbeBytes() { return openmpt_probe_file_header_get_recommended_size(); }

bool looksLikeModule(const unsigned char *head, size_t size, uint64_t fileSize) {
    return probe(head, size, fileSize) == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

bool looksLikeModuleOfUnknownSize(const unsigned char *head, size_t size) {
    return openmpt_probe_file_header_without_filesize(
               OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head, size, openmpt_log_func_silent,
               nullptr, openmpt_error_func_ignore, nullptr, nullptr,
               nullptr) == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

bool mayBeModule(const unsigned char *head, size_t size, uint64_t fileSize) {
    return probe(head, size, fileSize) != OPENMPT_PROBE_FILE_HEADER_RESULT_FAILURE;
}

} // namespace engine
