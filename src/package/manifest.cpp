#include "package/manifest.h"

#include <algorithm>
#include <string_view>

#include "fsutil/file_io.h"
#include "fsutil/replacing_file.h"
#include "package/entry_names.h"

namespace karvelo {
namespace {

constexpr size_t kChunk = 64 * 1024;

bool IsUtf8Continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// `line` as the format wants it, followed by CR LF: pieces of at most 72 bytes, each one after
// the first starting with the blank that makes it a continuation. A cut never falls inside a
// UTF-8 sequence (a run of stray continuation bytes is cut anywhere).
void AppendFolded(std::string& out, std::string_view line) {
  size_t pos = 0;
  bool first = true;
  do {
    const size_t room = first ? kManifestMaxLineBytes : kManifestMaxLineBytes - 1;
    size_t end = std::min(line.size(), pos + room);
    if (end < line.size()) {
      size_t cut = end;
      while (cut > pos && IsUtf8Continuation(line[cut])) --cut;
      if (cut > pos) end = cut;
    }
    if (!first) out += ' ';
    out.append(line, pos, end - pos);
    out += "\r\n";
    pos = end;
    first = false;
  } while (pos < line.size());
}

bool IsMidletNameHeader(std::string_view line) {
  const size_t colon = line.find(':');
  return colon != std::string_view::npos &&
         EqualsIgnoringAsciiCase(line.substr(0, colon), kMidletNameHeader);
}

std::string TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The identity field that header line `line` sets, when it is one of them and not set yet.
std::optional<std::string>* IdentityField(SuiteIdentity& identity, std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return nullptr;
  const std::string_view name = line.substr(0, colon);
  std::optional<std::string>* field = nullptr;
  if (EqualsIgnoringAsciiCase(name, kMidletNameHeader)) field = &identity.name;
  if (EqualsIgnoringAsciiCase(name, "MIDlet-Version")) field = &identity.version;
  if (EqualsIgnoringAsciiCase(name, "MIDlet-Vendor")) field = &identity.vendor;
  return field != nullptr && !field->has_value() ? field : nullptr;
}

void AppendIdentityPart(std::string& value, std::string_view part) {
  value.append(part.substr(0, kMostIdentityValueBytes - std::min(value.size(),
                                                                   kMostIdentityValueBytes)));
}

// Writes through the replacing file in chunks; the first failure is kept.
class ManifestOutput {
 public:
  explicit ManifestOutput(ReplacingFile& file) : file_(file) {}
  std::string& text() { return pending_; }
  bool Flush(bool always = false) {
    if (result_ && (always || pending_.size() >= kChunk)) {
      result_ = file_.Write(pending_);
      pending_.clear();
    }
    return result_.ok();
  }
  Result<void> TakeResult() { return std::move(result_); }

 private:
  ReplacingFile& file_;
  std::string pending_;
  Result<void> result_;
};

// Copies the manifest line by line into `out`, putting `header` (folded, with its line ends)
// in place of every MIDlet-Name header of the main section, or at that section's end.
void CopyRenamed(ManifestLines& lines, const std::string& header, ManifestOutput& out) {
  bool inMain = true;        // before the first empty line
  bool named = false;        // the new header is out
  bool inOldName = false;    // the lines read belong to an old MIDlet-Name header
  std::string line;
  while (lines.Next(line)) {
    if (!line.empty() && line.front() == ' ') {
      if (!inOldName) AppendFolded(out.text(), line);
    } else if (inMain && IsMidletNameHeader(line)) {
      out.text() += header;
      named = true;
      inOldName = true;
    } else {
      inOldName = false;
      if (line.empty() && inMain) {
        if (!named) out.text() += header;
        named = true;
        inMain = false;
      }
      AppendFolded(out.text(), line);
    }
    if (!out.Flush()) return;
  }
  if (!named) out.text() += header;
  out.Flush(true);
}

}  // namespace

bool ManifestLines::Next(std::string& line) {
  line.clear();
  bool started = false;  // a last line without a line end is still a line
  for (;;) {
    if (at_ == buffer_.size() && !Fill()) return started;
    if (skipLf_) {
      skipLf_ = false;
      if (buffer_[at_] == '\n') ++at_;
      continue;
    }
    const size_t end = buffer_.find_first_of("\r\n", at_);
    started = true;
    line.append(buffer_, at_, end == std::string::npos ? std::string::npos : end - at_);
    if (end == std::string::npos) {
      at_ = buffer_.size();
      continue;
    }
    skipLf_ = buffer_[end] == '\r';
    at_ = end + 1;
    return true;
  }
}

bool ManifestLines::Fill() {
  buffer_.resize(kChunk);
  const long got = status_ ? ReadSome(fd_, buffer_.data(), buffer_.size()) : 0;
  if (got < 0) status_ = SystemError(path_);
  buffer_.resize(got > 0 ? static_cast<size_t>(got) : 0);
  at_ = 0;
  return !buffer_.empty();
}

std::string MidletNameValue(std::string_view name) {
  return std::string(name.substr(0, name.find_first_of(std::string_view("\r\n\0", 3))));
}

Result<void> CopyWithMidletName(ManifestLines& lines, const std::string& name,
                                ReplacingFile& target) {
  std::string header;
  AppendFolded(header, std::string(kMidletNameHeader) + ": " + MidletNameValue(name));
  ManifestOutput out(target);
  CopyRenamed(lines, header, out);
  return out.TakeResult();
}

SuiteIdentity ReadSuiteIdentity(ManifestLines& lines) {
  SuiteIdentity identity;
  std::optional<std::string>* open = nullptr;  // the header whose continuation lines follow
  std::string line;
  while (lines.Next(line) && !line.empty()) {
    if (line.front() == ' ') {
      if (open != nullptr) AppendIdentityPart(**open, std::string_view(line).substr(1));
      continue;
    }
    open = IdentityField(identity, line);
    if (open != nullptr) {
      open->emplace();
      std::string_view value = std::string_view(line).substr(line.find(':') + 1);
      value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
      AppendIdentityPart(**open, value);
    }
  }
  for (std::optional<std::string>* field : {&identity.name, &identity.version, &identity.vendor}) {
    if (*field) **field = TrimBlanks(**field);
  }
  return identity;
}

Result<void> SetManifestMidletName(const std::string& manifestPath, const std::string& name,
                                   ManifestRewriteStep* failedStep) {
  ManifestRewriteStep unused;
  ManifestRewriteStep& step = failedStep != nullptr ? *failedStep : unused;
  step = ManifestRewriteStep::kOpen;
  Result<UniqueFd> opened = OpenRegularToRead(manifestPath);
  if (!opened) return std::move(opened).error();
  UniqueFd source = std::move(opened).value();
  step = ManifestRewriteStep::kCreate;
  ReplacingFile replacement;
  if (Result<void> made = replacement.Create(manifestPath); !made) return made;
  ManifestLines lines(source.get(), manifestPath);
  step = ManifestRewriteStep::kWrite;
  if (Result<void> copied = CopyWithMidletName(lines, name, replacement); !copied) return copied;
  step = ManifestRewriteStep::kRead;
  if (!lines.status()) return lines.status();
  source.Reset();  // Windows renames nothing over a file that is open
  step = ManifestRewriteStep::kWrite;
  return replacement.Commit();
}

}  // namespace karvelo
