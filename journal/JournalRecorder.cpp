#include "JournalRecorder.h"

// First cut: the interface in place; recording follows.
struct JournalRecorder::Entry {};
class JournalRecorder::Ring {};
struct JournalRecorder::State {};

JournalRecorder::JournalRecorder(StageSet &stages) : stages_(stages) {}
JournalRecorder::~JournalRecorder() = default;

void JournalRecorder::Begin(HCHANNEL channel, const std::string &path) {
    channel_ = channel;
    journal_ = Journal();
    journal_.source.path = path;
    active_ = false;
}

void JournalRecorder::Drain() {}

bool JournalRecorder::Current(Journal &, std::string &error) {
    error = "no journal is kept yet";
    return false;
}

void JournalRecorder::ParametersInForce(const void *, const StageParameters &) noexcept {}
void JournalRecorder::OnEngineEvent(HCHANNEL, const BASS_JOURNALEVENT *, void *) {}
void JournalRecorder::Record(const BASS_JOURNALEVENT &) noexcept {}
void JournalRecorder::Take(const Entry &) {}
StageId JournalRecorder::StageAt(const void *) const { return StageCount; }
