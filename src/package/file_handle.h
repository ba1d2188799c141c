// A thin wrapper over one open file descriptor, with a line reader for manifests.
//
// Users close what they open, on every path (Close reports whether the close worked); the
// destructor only closes a descriptor that a user forgot, so nothing leaks.
//
// Sharing: the operations promise that others may read a file while it is open here. On POSIX
// nothing can keep others from writing it at the same time; that part is not enforced.
#pragma once

#include <cstdint>
#include <string>

namespace karvelo {

class FileHandle {
 public:
  enum Access : int32_t { kRead = 1, kWrite = 2, kReadWrite = 3 };
  enum Origin : int32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };
  // Longest read that ReadLine asks the system for at once.
  static constexpr int32_t kLineReadChunk = 200;

  FileHandle() = default;
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;

  // Opens an existing regular file for reading; 1 or 0. A folder or a device is refused.
  int32_t Open(const std::string& path);
  // Creates the file, or empties one already there, with the given access; 1 or 0.
  int32_t CreateEmpty(const std::string& path, int32_t access);
  // Nonzero when the descriptor was closed without error; 0 without one.
  int32_t Close();

  // Bytes read (0 at the end, without a handle or on failure).
  int32_t Read(void* buffer, int32_t count);
  // Bytes written; 0 for a count of 0, without a handle or when nothing could be written.
  int32_t Write(const void* bytes, int32_t count);
  // 1 when every character of the zero-terminated text was written (also for "").
  int32_t WriteString(const char* text);

  // Reads one line into buffer (capacity + 1 bytes) and returns its length; the line end is
  // not stored. A CR LF pair, a lone CR and a lone LF each end a line. A line longer than
  // capacity is cut there and the rest comes with the next call; when the cut falls right
  // before the line end, that line end is passed over with the line.
  int32_t ReadLine(char* buffer, int32_t capacity);

  // 1 without a handle or when the position is at or past the end of the file.
  int32_t IsAtEnd() const;
  // The new position from the start, or -1 when the move failed or there is no handle.
  int64_t Seek(int64_t distance, int32_t origin);
  // The position from the start; 0 without a handle.
  int64_t Tell() const;
  // The size in bytes; 0 without a handle.
  int64_t GetSize() const;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

 private:
  // Reads the byte at `position` without moving the file position; -1 when there is none.
  int PeekAt(int64_t position) const;

  int fd_ = -1;
};

}  // namespace karvelo
