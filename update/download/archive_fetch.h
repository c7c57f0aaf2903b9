// The whole-file way of obtaining a listed file: its compressed copy "files/<path>.gz"
// is downloaded into a staging file, hashed while it arrives and unpacked into the
// staged target as it arrives. A download a killed run left is continued by a range
// request when it can be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/download/fetch_context.h"
#include "update/download/file_outcome.h"
#include "update/download/unpack.h"
#include "update/format/checksums.h"
#include "update/servers/retry_policy.h"

class StagedFile;
struct ListEntry;

// How to go on from a partial download of `partialBytes` (negative when there is
// none) of a copy listed with `listedBytes`.
enum class ResumeStep {
    FetchWhole,  // nothing usable: the whole copy is fetched anew
    Continue,    // the rest is asked for with a range request
    VerifyOnly,  // the whole copy is there; only the checks are left
};
ResumeStep resumeStep(std::int64_t partialBytes, std::int64_t listedBytes);

// One worker's download of one file: the bytes it holds, their digest, and what they
// added to the phase's byte count (taken back if they go).
class ArchiveFetch {
public:
    ArchiveFetch(const FetchContext& tools, const ListEntry& entry, const StagedFile& staged);

    // How the shown file tells this fetch from the others.
    const void* worker() const { return this; }
    // True when the last transfer ended for a reason of the network or the server, or
    // because the run stops: the next run may continue it.
    bool cutShort() const {
        return last.outcome == TransferOutcome::Failed || last.outcome == TransferOutcome::Stopped;
    }
    // The last transfer's result, and how many times the file was tried again.
    const TransferResult& lastResult() const { return last; }
    std::int32_t retries() const { return retryCount; }
    // The bytes of the copy taken in by the last try, from the disk and the server.
    std::int64_t bytes() const { return fileBytes; }
    // The bytes every try together received from the server.
    std::int64_t arrived() const { return arrivedBytes; }

    // Continues a killed run's download if that is possible, else fetches it whole;
    // then compares the digest with the list's, and only for a download that has it,
    // the unpacked file with the list. A transient failure is tried again as the
    // retry schedule allows, each try continuing from the bytes that arrived; a digest
    // that does not match after a continued download gets one fresh whole try.
    FileOutcome fetch(PartialDownload partial);

private:
    std::optional<FileOutcome> resume();
    FileOutcome fetchWhole();
    TransferResult transfer(std::int64_t offset);
    void absorb(const void* data, std::size_t size);
    FileOutcome verdict();
    void counted(std::int64_t bytes);
    void forget();
    void discard();

    const FetchContext& tools;
    const ListEntry& entry;
    const StagedFile& staged;
    const std::string address;
    std::optional<Sha256> digest{std::in_place};
    std::optional<GzipUnpacker> unpacker;
    std::int64_t phaseBytes = 0;
    std::int64_t fileBytes = 0;
    std::int64_t arrivedBytes = 0;
    TransferResult last{TransferOutcome::Completed};
    // Whether the last transfer brought bytes: its time does not count against the budget.
    TryProgress lastProgress = TryProgress::None;
    std::int32_t retryCount = 0;
};
