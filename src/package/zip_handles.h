// Owners of minizip's archive handles. A writer is closed explicitly (its central directory
// is written at close, and the result must be checked); the deleters cover error paths.
#pragma once

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <memory>
#include <type_traits>

namespace karvelo {

struct UnzClose {
  using pointer = unzFile;
  void operator()(unzFile file) const { unzClose(file); }
};
using UnzPtr = std::unique_ptr<std::remove_pointer_t<unzFile>, UnzClose>;

struct ZipClose {
  using pointer = zipFile;
  void operator()(zipFile file) const { zipClose(file, nullptr); }
};
using ZipPtr = std::unique_ptr<std::remove_pointer_t<zipFile>, ZipClose>;

}  // namespace karvelo
