// Decoding of downloaded LZARI files: DecodeFileLocked for any caller, and
// the one long-lived DecompressWorker thread of an engine that restores the
// files the scheduler queues in the engine's decompressQueue.
//
// Threading: every decode runs under the engine's downloadLock (so at most
// one runs per engine); the worker takes the lock to dequeue and,
// separately, for the decode. A queued task belongs to the worker until it sets loadstate 3
// (restored) or 0 (to be downloaded again).
#pragma once

#include <cstdint>

#include "common/dual_string.h"

namespace hm {

class DownloadEngine;
struct FileTask;

// The longest output a stream of `streamSize` bytes may declare: 1024 times
// its size plus 64 KiB. Files an encoder makes stay far below it (a run of
// one byte value, the best case, shrinks about 46 to 1; literals alone at most
// about 580 to 1); a header that declares more is not a stream of ours.
uint64_t MaxDecodedSize(int64_t streamSize);

// Decodes `source` into `destination` under the engine's downloadLock, by the wide file
// names on Windows. False when the source cannot be read, its header is
// short, it declares more than MaxDecodedSize (refused before the
// destination is created), it runs out long before its declared length, or
// the output cannot be written. `listedSize`, when not negative, is the
// size the manifest gives the stream: the bound then follows from it (or
// from the file, when that is shorter), so a download longer than its entry
// cannot raise it.
bool DecodeFileLocked(DownloadEngine& engine, const DualString& destination, const DualString& source,
                      int64_t listedSize = -1);

// Restores one task: its localfilename Z ends in ".zip"; the decoder writes
// P + ".ztemp" (P is Z without ".zip"), which is renamed to P only after a
// successful decode and, when the manifest gives an MD5, once the decoded
// bytes have it. Then loadstate 3 and decompressedCount + 1. A failed
// decode, check or rename deletes the download, sets downloadfilesize 0 and
// loadstate 0, so the file is downloaded again from its start; each of
// them counts a failure.
void DecompressTask(DownloadEngine& engine, FileTask* task);

// Thread procedure: every 10 ms, takes the queued tasks one by one and
// restores them. Returns once it finds the engine's stopFlag set.
void DecompressWorker(DownloadEngine& engine);

}  // namespace hm
