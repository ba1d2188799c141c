// A strict reader of zip archives on their raw bytes, for tests that check every header field
// of what the JAR writer produced. It expects the plain layout: local headers with their data
// back to back, the central directory, the end record, nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace karvelo::testing {

struct ZipLocalHeader {
  uint64_t offset = 0;
  uint16_t versionNeeded = 0, flags = 0, method = 0;
  uint32_t dosDateTime = 0, crc = 0, compressedSize = 0, uncompressedSize = 0;
  std::string name;
  std::vector<uint8_t> extra;
  std::vector<uint8_t> data;  // the stored bytes (compressed when method 8)
};

struct ZipCentralRecord {
  uint16_t versionMadeBy = 0, versionNeeded = 0, flags = 0, method = 0;
  uint32_t dosDateTime = 0, crc = 0, compressedSize = 0, uncompressedSize = 0;
  uint16_t diskStart = 0, internalAttributes = 0;
  uint32_t externalAttributes = 0, localHeaderOffset = 0;
  std::string name;
  std::vector<uint8_t> extra;
  std::string comment;
};

struct ZipEndRecord {
  uint16_t disk = 0, directoryDisk = 0, entriesOnDisk = 0, entries = 0;
  uint32_t directorySize = 0, directoryOffset = 0;
  uint16_t commentLength = 0;
};

struct ZipLayout {
  std::vector<ZipLocalHeader> locals;
  std::vector<ZipCentralRecord> centrals;
  ZipEndRecord end;
  std::string error;  // empty when the bytes hold exactly the plain layout
};

ZipLayout InspectZip(const std::vector<uint8_t>& bytes);

// Inflates raw deflate data; `ok` false when it is not a complete stream.
std::string InflateRaw(const std::vector<uint8_t>& data, bool& ok);
uint32_t Crc32Of(std::string_view bytes);
uint32_t Little32(const uint8_t* at);
uint16_t Little16(const uint8_t* at);

}  // namespace karvelo::testing
