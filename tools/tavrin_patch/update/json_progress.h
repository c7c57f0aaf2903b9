// The machine-readable form of an update run for other front ends (`update --json`):
// one JSON object per line, each with the run's `state` code and its `phase` name.
//
//   {"phase":"checking-files","state":5,"file":"data/a.pak","filesDone":2,
//    "filesTotal":9,"bytesDone":1024,"bytesTotal":4096,"fileBytesDone":512,
//    "fileBytesTotal":1024,"speed":20480.0}       progress (speed in bytes per second)
//   {"phase":"connecting","state":2,"text":"..."}  a status message
//   {"phase":"report","state":6,"text":"...","answer":"continue"}  a problem report
//   {"phase":"finished","state":7,"final":true,"text":"..."}  the end of the run
//   (with "bytesSaved":N when changed chunks spared bytes)
#pragma once

#include <cstdint>
#include <string>

#include "update/status/update_status.h"

// What one poll of the run's status saw.
struct ProgressSnapshot {
    UpdateState state = UpdateState::Initializing;
    std::wstring text;  // the status text; empty while progress is shown
    std::wstring file;
    std::int32_t filesDone = 0;
    std::int32_t filesTotal = 0;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    std::int64_t fileBytesDone = 0;
    std::int64_t fileBytesTotal = 0;
    double bytesPerSecond = 0;
};

// A line for a progress poll, or for a status message when the snapshot has a text.
std::string progressJson(const ProgressSnapshot& snapshot);

// A line for a problem report and the answer given to it ("continue" or "stop").
std::string reportJson(UpdateState state, const std::wstring& report, const char* answer);

// The last line of a run: its final state and text, and when files were rebuilt from
// their changed chunks, the bytes that spared ("bytesSaved").
std::string finalJson(UpdateState state, const std::wstring& text, std::int64_t bytesSaved = 0);
