// The one door through which a download phase obtains a listed file: "obtain this
// entry into its staging file". Whatever way a file is obtained, the same checks
// (size, CRC-32, digest) decide, and the caller commits the staged file only when the
// door says `Updated`. There are two ways behind it: the changed chunks by range
// (update/download/chunk_fetch.h), when the run has a chunk index for the file, and the whole
// compressed file (update/download/archive_fetch.h), to which the chunk way falls back once.
#pragma once

#include <cstddef>
#include <string>

#include "update/download/fetch_context.h"
#include "update/download/file_outcome.h"

class StagedFile;
struct ListEntry;

// Obtains `entry` into `staged`'s unpacked file, checked against the list; `index` is
// the entry's place among the files of the phase, for the shown file. On `Updated`
// the staged file is ready to commit; on a failure the target is untouched. The chunk
// way learns here which old contents the entry read and, on `Updated`, keeps the
// target's old content for the files still to be rebuilt.
FileOutcome obtainEntry(const FetchContext& tools, std::size_t index, const ListEntry& entry,
                        StagedFile& staged, PartialDownload partial);

// Tells the chunk way, when the run has one (`chunks`), that the commits replaced
// `target` with its new content.
void entryReplaced(ChunkRun* chunks, const std::wstring& target);
