/*
 * Keeps an identity file beside a task's ".tmp" download so that a later run can tell whether the
 * partial data belongs to the same manifest entry. RecordPartialIdentity writes the identity
 * before a transfer. AdoptPartialFile compares it when a task joins and either resumes from the
 * ".tmp" size or deletes both files. ForgetPartialIdentity removes it once the file is in place.
 */
#include "download/partial_files.h"

#include <cstdio>
#include <string>

#include "common/file_helpers.h"
#include "common/file_open.h"
#include "download/file_ops.h"
#include "download/file_task.h"

namespace hm {
namespace {

DualString WithSuffix(const DualString& path, const char16_t* suffix) {
  DualString out(path);
  out += suffix;
  return out;
}

// A change in size, ctime, MD5, idx or npc makes an earlier ".tmp" count as foreign.
std::string Identity(FileTask& task) {
  DualString text(u"size=");
  text += task.filesize;
  text += u";ctime=";
  text += task.filectime;
  text += u";md5=";
  text += task.md5.Text();
  text += u";idx=";
  text += task.idx;
  text += u";npc=";
  text += task.npc;
  return text.Narrow();
}

// A missing file yields an empty string, which never equals an identity because an identity starts
// with "size=".
std::string ReadSmallFile(const DualString& path) {
  UniqueFile file = OpenFile(path, "rb");
  if (!file) return std::string();
  char buffer[512];
  size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
  return std::string(buffer, n);
}

}  // namespace

void RecordPartialIdentity(FileTask& task) {
  DualString idPath = WithSuffix(task.LocalFileName(), u".tmp.id");
  std::string identity = Identity(task);
  // Leaves an identical file untouched, so repeated starts do not rewrite it.
  if (ReadSmallFile(idPath) == identity) return;
  if (UniqueFile file = OpenFile(idPath, "wb")) std::fwrite(identity.data(), 1, identity.size(), file.get());
}

void AdoptPartialFile(FileTask& task) {
  // This run already knows the file, or a transfer of this run writes it.
  if (task.downloadfilesize > 0 || task.binthread) return;
  DualString temp = WithSuffix(task.LocalFileName(), u".tmp");
  int64_t size = 0;
  if (!FileSizeOf(temp, &size) || size == 0) return;
  DualString idPath = WithSuffix(task.LocalFileName(), u".tmp.id");
  // A ".tmp" file that is already as large as the whole file is not resumed. It is deleted with
  // its identity.
  if (ReadSmallFile(idPath) == Identity(task) && size < task.filesize) {
    task.downloadfilesize = static_cast<int32_t>(size);
  } else {
    RemoveFile(temp);
    RemoveFile(idPath);
  }
}

void ForgetPartialIdentity(FileTask& task) {
  RemoveFile(WithSuffix(task.LocalFileName(), u".tmp.id"));
}

}  // namespace hm
