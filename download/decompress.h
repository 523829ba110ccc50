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
#include "common/sha256.h"

namespace hm {

class ContentHasher;
class DownloadEngine;
struct FileTask;

// The longest output a stream of `streamSize` bytes may declare: 1024 times
// its size plus 64 KiB. Files an encoder makes stay far below it (a run of
// one byte value, the best case, shrinks about 46 to 1; literals alone at most
// about 580 to 1); a header that declares more is not a stream of ours.
uint64_t MaxDecodedSize(int64_t streamSize);

// What a manifest entry says of a compressed file. Each part that is given
// binds the decode; an entry of an earlier publication gives only the
// stream's size.
struct StreamListing {
  // The stored stream's size ("size"): the output is then bounded by
  // MaxDecodedSize of it (or of the file, when that is shorter), so a
  // download longer than its entry cannot raise the bound. -1: not given.
  int64_t streamSize = -1;
  // The output's exact size ("unzipsize"): the stream must declare it, and
  // no byte past it is written. -1: not given.
  int64_t decodedSize = -1;
  // The stream's SHA-256 ("zipsha256"): checked over the whole file before
  // a byte of it is decoded.
  Sha256Digest streamSha256;
};

// Decodes `source` into `destination` under the engine's downloadLock, by the wide file
// names on Windows. The source is opened once, so that nobody else can
// change it (Windows), and the digest is taken from the same handle that is
// then decoded. False, with a trace line where the listing refuses it, when
// the source cannot be read, its digest is not the listed one (the
// destination is then not created), its header is short or declares more
// than the bound or another size than the listed one (refused before the
// destination is created), the output would go past the listed size, it
// runs out long before its declared length, or the output cannot be
// written. `output`, when given, digests what is written.
bool DecodeFileLocked(DownloadEngine& engine, const DualString& destination, const DualString& source,
                      const StreamListing& listing = StreamListing(), ContentHasher* output = nullptr);

// Restores one task: its localfilename Z ends in ".zip"; the decoder writes
// P + ".ztemp" (P is Z without ".zip"), bound by the task's StreamListing,
// which is renamed to P only after a successful decode and once the decoded
// bytes have the MD5 and the SHA-256 the manifest gives. Then loadstate 3
// and decompressedCount + 1. A failed
// decode, check or rename deletes the download, sets downloadfilesize 0 and
// loadstate 0, so the file is downloaded again from its start; each of
// them counts a failure.
void DecompressTask(DownloadEngine& engine, FileTask* task);

// Thread procedure: every 10 ms, takes the queued tasks one by one and
// restores them. Returns once it finds the engine's stopFlag set.
void DecompressWorker(DownloadEngine& engine);

}  // namespace hm
